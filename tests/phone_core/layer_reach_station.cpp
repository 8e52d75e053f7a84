// The station sits above the phone core, in the same folder: out of reach of
// a program that links only the core.
#include "phone/phone_session.h"
#include "phone/station.h"
