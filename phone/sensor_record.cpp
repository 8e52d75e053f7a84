// CSV lines of sensor samples, independent of the C library's locale.
#include "phone/sensor_record.h"

#include "phone/phone_texts.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <ctime>

namespace vostrel {

namespace {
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
    return "time,VBattMiddle_V,VBattMax_V,VBattMin_V,BattTemp_C,EnvTemp_C,VCXOTemp_C";
}

std::string isoUtcTime(std::chrono::system_clock::time_point time) {
    const auto since = time.time_since_epoch();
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
    const SensorData none{NAN, NAN, NAN, NAN, NAN, NAN};
    const SensorData &r = readings ? *readings : none;
    for (const double volts : {r.VBattMiddle, r.VBattMax, r.VBattMin})
        line += "," + fixed(volts, 3);
    for (const double celsius : {r.BattTemp, r.EnvTemp, r.VCXOTemp})
        line += "," + fixed(celsius, 2);
    return line;
}

} // namespace vostrel
