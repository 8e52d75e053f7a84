// One sample of the six readings, and the sample as a line of CSV: the same
// columns wherever the tool writes them (the window's sensor record and its
// history, the command line's --csv), one column a row of the readings table.
#pragma once

#include "link/zdk_api.h"

#include <chrono>
#include <optional>
#include <string>

namespace vostrel {

using SampleClock = std::chrono::system_clock;

struct SensorSample {
    SampleClock::time_point time;
    // None: no readings at this tick (no phone yet, a failed read, the link
    // just lost). A single reading may still be no number.
    std::optional<SensorData> readings;
};

// "time,VBattMiddle_V,VBattMax_V,VBattMin_V,BattTemp_C,EnvTemp_C,VCXOTemp_C"
std::string sensorCsvHeader();

// "2026-12-22T10:15:02.123Z,3.912,4.102,3.705,25.50,21.25,30.00": ISO 8601 UTC
// time with milliseconds, volts with three decimals, degrees with two,
// always with a decimal point. No readings (a failed read) or a reading that
// is no number gives empty fields, never a zero.
std::string sensorCsvLine(std::chrono::system_clock::time_point time,
                          const std::optional<SensorData> &readings);

// The time part alone.
std::string isoUtcTime(std::chrono::system_clock::time_point time);

} // namespace vostrel
