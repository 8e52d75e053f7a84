// The window sits above the phone core: a program that links only the core
// cannot include it.
#include "phone/phone_session.h"
#include "ui/form_main.h"
