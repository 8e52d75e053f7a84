// The record of the readings on disk ([Debug] SensorLog): CSV in the columns
// the command line writes too, a header line in a new file, then one line a
// polling tick, each in the file as soon as it is written, so that a kill
// loses nothing. An existing record is added to, never emptied.
#pragma once

#include "app/output_log.h"
#include "phone/sensor_record.h"

namespace vostrel {

// Opens fileName for appending, only as a regular file and never through a
// symbolic link at its name; a new or empty file gets the header line.
// Returns false when it cannot be opened, with log.openError() and errno
// telling why.
bool openSensorLog(TextLog &log, const char *fileName);

// One sample's line.
void writeSensorSample(TextLog &log, const SensorSample &sample);

} // namespace vostrel
