// The window stands beside the command line, not under it: out of its reach.
#include "phone/station.h"
#include "ui/form_main.h"
