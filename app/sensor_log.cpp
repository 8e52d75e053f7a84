// The sensor record: header once, then a line a sample.
#include "app/sensor_log.h"

#include "phone/sensor_record.h"

namespace vostrel {

bool openSensorLog(TextLog &log, const char *fileName) {
    if (!log.open(fileName, TextLog::Mode::Append))
        return false;
    if (log.empty())
        log.printf("%s\n", sensorCsvHeader().c_str());
    return true;
}

void writeSensorSample(TextLog &log, const SensorSample &sample) {
    log.printf("%s\n", sensorCsvLine(sample.time, sample.readings).c_str());
}

} // namespace vostrel
