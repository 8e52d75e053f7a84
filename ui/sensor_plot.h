// What the history window draws, worked out from the history alone: for each
// reading the runs of points between gaps, the marks of the link, the time
// span shown and the value range of each plot. Plain logic; the window only
// hands the result to its charts.
#pragma once

#include "ui/sensor_history.h"

#include <array>
#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace vostrel {

struct PlotPoint {
    double time;  // milliseconds since the epoch, as the time axis counts
    double value; // volts or degrees Celsius
    bool operator==(const PlotPoint &other) const {
        return time == other.time && value == other.value;
    }
};

// A run of readings without a gap; a line is drawn through each run only.
using PlotRun = std::vector<PlotPoint>;

struct PlotSeries {
    std::string name; // the caption with the newest value: "VBattMiddle 3.91 V"
    std::vector<PlotRun> runs;
};

struct ValueRange {
    double low = 0;
    double high = 0;
};

struct SensorPlot {
    double from = 0; // the time span shown, milliseconds since the epoch
    double to = 0;
    std::array<PlotSeries, ReadingCount> series;
    std::vector<double> lost;      // times of link losses within the span
    std::vector<double> connected; // times a phone connected within the span
    ValueRange volts;
    ValueRange celsius;
};

// The most points a series gets: more samples than this in the span are
// averaged in groups, so that a day's worth draws as fast as ten minutes.
inline constexpr std::size_t PlotPointLimit = 1200;

// Ticks come once an interval, a slow one at most once more; further apart
// than this, some are missing.
inline constexpr double MissedTicks = 2.5;

// The plot of the last span of the history (all of it with none), ending at
// its newest sample. A sample without readings, or with a reading that is no
// number, is a gap in the series, never a zero, and so are missing ticks:
// samples more than MissedTicks intervals apart. A group of averaged samples
// is a gap only when none of them has the reading; groups are counted from
// the start of the run, so that they stay put as samples come. With until,
// the history as it stood then: samples and marks after it are left out, and
// the legend names carry the values of the last sample before it.
SensorPlot plotHistory(const SensorHistory &history, std::optional<std::chrono::milliseconds> span,
                       std::size_t pointLimit = PlotPointLimit,
                       std::optional<SampleClock::time_point> until = std::nullopt);

// What a plot shows at a moment: for each reading the point nearest to it
// within reach (milliseconds either side), and the time of the nearest of
// those points; nothing when no reading has a point within reach.
struct PlotReadout {
    double time = 0;
    std::array<std::optional<double>, ReadingCount> values;
};
std::optional<PlotReadout> readoutAt(const SensorPlot &plot, double time, double reach);

// "21:38:24  VBattMiddle 3.91 V  VBattMax 4.12 V  VBattMin --": the readings
// of one unit, local time utcOffsetSeconds east of UTC.
std::string readoutText(const PlotReadout &readout, ReadingUnit unit, int utcOffsetSeconds);

} // namespace vostrel
