// The six readings of the phone's sensors, one row a reading, in the order
// every front end shows them: the window's sensor block, the history's plots,
// the record on disk and the command line all loop over this table, so that
// a new reading is one more row.
#pragma once

#include "link/zdk_api.h"

#include <array>

namespace vostrel {

enum class ReadingUnit { Volt, Celsius };

struct Reading {
    // "VBattMiddle": the window's caption, the plot's legend, the name in the
    // record's columns and in JSON.
    const char *caption;
    double SensorData::*member;
    ReadingUnit unit;
    // Decimals in the record and in JSON: volts to the millivolt, degrees to
    // a hundredth. The window shows two of each.
    int recordDecimals;
};

inline constexpr std::array<Reading, 6> Readings = {{
    {"VBattMiddle", &SensorData::VBattMiddle, ReadingUnit::Volt, 3},
    {"VBattMax", &SensorData::VBattMax, ReadingUnit::Volt, 3},
    {"VBattMin", &SensorData::VBattMin, ReadingUnit::Volt, 3},
    {"BattTemp", &SensorData::BattTemp, ReadingUnit::Celsius, 2},
    {"EnvTemp", &SensorData::EnvTemp, ReadingUnit::Celsius, 2},
    {"VCXOTemp", &SensorData::VCXOTemp, ReadingUnit::Celsius, 2},
}};
inline constexpr int ReadingCount = static_cast<int>(Readings.size());

// What the window writes after a reading's number: " V" or " °C" (UTF-8).
inline const char *unitText(ReadingUnit unit) {
    return unit == ReadingUnit::Volt ? " V" : " \u00b0C";
}
// The unit in the record's column names: "V" or "C".
inline const char *unitInRecord(ReadingUnit unit) {
    return unit == ReadingUnit::Volt ? "V" : "C";
}

} // namespace vostrel
