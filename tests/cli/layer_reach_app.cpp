// The window's start-up is not the command line's: out of its reach.
#include "app/startup.h"
#include "settings/settings.h"
