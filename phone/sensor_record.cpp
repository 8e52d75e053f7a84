// CSV lines of sensor samples, independent of the C library's locale.
#include "phone/sensor_record.h"

#include "phone/phone_texts.h"
#include "phone/readings.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <ctime>

namespace vostrel {

namespace {
// Builds CSV text from the Readings table, so header and lines keep the same columns in the same
// order. sensorCsvLine() puts the time from isoUtcTime() first, then one field a row, with the
// row's own number of decimals. A value that is not finite or lies beyond ReadingLimit becomes an
// empty field, which keeps the later columns in place.
std::string fixed(double value, int decimals) {
    if (!std::isfinite(value) || std::fabs(value) > ReadingLimit)
        return {};
    char text[32];
    const auto result =
        std::to_chars(text, text + sizeof text, value, std::chars_format::fixed, decimals);
    return result.ec == std::errc() ? std::string(text, result.ptr) : std::string();
}
} // namespace

std::string sensorCsvHeader() {
    std::string header = "time";
    for (const Reading &reading : Readings)
        header += std::string(",") + reading.caption + "_" + unitInRecord(reading.unit);
    return header;
}

std::string isoUtcTime(std::chrono::system_clock::time_point time) {
    const auto since = time.time_since_epoch();
    // Floor, not truncation, keeps the milliseconds from going negative before 1970: -0.5 s gives
    // second -1 and 500 ms.
    const auto seconds = std::chrono::floor<std::chrono::seconds>(since);
    const auto millis = std::chrono::duration_cast<std::chrono::milliseconds>(since - seconds);
    const std::time_t whole = static_cast<std::time_t>(seconds.count());
    std::tm utc{};
    ::gmtime_r(&whole, &utc);
    char text[96];
    std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", utc.tm_year + 1900,
                  utc.tm_mon + 1, utc.tm_mday, utc.tm_hour, utc.tm_min, utc.tm_sec,
                  static_cast<int>(millis.count()));
    return text;
}

std::string sensorCsvLine(std::chrono::system_clock::time_point time,
                          const std::optional<SensorData> &readings) {
    std::string line = isoUtcTime(time);
    // The commas are written even without readings, so such a line is the time followed by six
    // commas.
    for (const Reading &reading : Readings)
        line += "," + (readings ? fixed((*readings).*reading.member, reading.recordDecimals)
                                : std::string());
    return line;
}

} // namespace vostrel
