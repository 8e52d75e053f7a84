// The history window is its module's: out of the program's reach.
#include "ui/main_window.h"
#include "ui/sensor_history_window.h"
