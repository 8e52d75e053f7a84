// What the command line stands on is in its reach: the station, the settings
// and its own headers.
#include "cli/command_line.h"
#include "phone/station.h"
#include "settings/settings.h"
