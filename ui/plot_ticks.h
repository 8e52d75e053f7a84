// Where the history plots' ticks fall and what their labels say, chosen from
// the span shown and the room the axis has. Time ticks fall on whole seconds
// or minutes (steps of 1, 2, 5, 10, 15 and 30 s, as many minutes, then
// hours and days), value ticks on round numbers (1, 2 or 5 × 10^n); both on
// multiples of their step, so that they stay put as the span moves. Where
// labels would not fit whole, there are fewer ticks, never cut labels. Plain
// logic; the window hands the result to its charts.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace vostrel {

struct AxisTick {
    double at; // milliseconds since the epoch, or the value
    std::string label;
    bool operator==(const AxisTick &other) const { return at == other.at && label == other.label; }
};

struct AxisTicks {
    double step = 0; // 0: no ticks
    int decimals = 0;
    std::vector<AxisTick> ticks;
};

// The steps time ticks take, in milliseconds, shortest first.
extern const std::vector<double> TimeTickSteps;

// How wide a label is on the axis, in the axis' units of length (pixels),
// with the room it needs to either side.
using LabelWidth = std::function<double(const std::string &label)>;

// A tick's label: "21:38:20" for steps under a minute, "21:38" for longer
// ones, with the date before it ("12-24 21:38", "12-24" for days) when the
// span is longer than a day. Local time is utcOffsetSeconds east of UTC.
std::string timeLabel(double ms, double stepMs, bool dated, int utcOffsetSeconds);

// Time ticks for the span [fromMs, toMs] on an axis `length` long: the
// shortest step whose labels all fit whole. The axis gives each label an
// equal share of its length, and one share more. No ticks when not even one
// label fits.
AxisTicks timeTicks(double fromMs, double toMs, double length, const LabelWidth &width,
                    int utcOffsetSeconds);

// Value ticks for [low, high] on an axis `length` long whose labels are
// `labelHeight` high with the room they need: the smallest round step that
// gives every label its share, labels with as many decimals as the step.
AxisTicks valueTicks(double low, double high, double length, double labelHeight);

} // namespace vostrel
