// The plots' ticks as values: which step the span and the room give, where
// the ticks fall (whole seconds and minutes, local midnight, round numbers),
// that they stay put as the span moves, and that there are fewer ticks, not
// cut labels, where room is short.
#include "ui/plot_ticks.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace vostrel {
namespace {

// 2026-12-22 21:38:24.300 UTC.
constexpr double At213824 = 1797975504300.0;
constexpr double Second = 1000, Minute = 60 * Second, Hour = 60 * Minute, Day = 24 * Hour;

// Labels 7 pixels a character, with nothing to either side.
double sevenEach(const std::string &label) {
    return 7.0 * static_cast<double>(label.size());
}

std::vector<std::string> labelsOf(const AxisTicks &ticks) {
    std::vector<std::string> labels;
    for (const AxisTick &tick : ticks.ticks)
        labels.push_back(tick.label);
    return labels;
}

struct TimeRow {
    const char *name;
    double span;                    // ending at 21:38:24.3
    double length;                  // pixels
    int offset;                     // seconds east of UTC
    double step;                    // 0: no ticks
    std::vector<std::string> first; // the first labels, in order
};

void PrintTo(const TimeRow &row, std::ostream *out) {
    *out << row.name;
}

const TimeRow TimeRows[] = {
    {"TenMinutesWide", 10 * Minute, 600, 0, Minute, {"21:29", "21:30", "21:31"}},
    {"TenMinutesNarrow", 10 * Minute, 160, 0, 5 * Minute, {"21:30", "21:35"}},
    {"OneMinute", Minute, 600, 0, 10 * Second, {"21:37:30", "21:37:40", "21:37:50"}},
    {"OneMinuteNarrow", Minute, 250, 0, 30 * Second, {"21:37:30", "21:38:00"}},
    {"AnHourInAPlot", Hour, 400, 0, 10 * Minute, {"20:40", "20:50", "21:00"}},
    {"DaysAreDated", 3 * Day, 600, 0, Day, {"12-20", "12-21", "12-22"}},
    {"LocalTimeHalfAnHourOff", 2 * Hour, 300, 19800, 30 * Minute, {"01:30", "02:00", "02:30"}},
    {"NoRoomForOneLabel", 10 * Minute, 50, 0, 0, {}},
    {"NoSpan", 0, 600, 0, 0, {}},
};

class TimeTickChoice : public ::testing::TestWithParam<TimeRow> {};

TEST_P(TimeTickChoice, TakesTheShortestStepWhoseLabelsFitWhole) {
    const TimeRow &row = GetParam();
    const AxisTicks ticks =
        timeTicks(At213824 - row.span, At213824, row.length, sevenEach, row.offset);
    EXPECT_EQ(ticks.step, row.step);
    if (row.step == 0) {
        EXPECT_TRUE(ticks.ticks.empty());
        return;
    }
    ASSERT_GE(ticks.ticks.size(), row.first.size());
    const std::vector<std::string> labels = labelsOf(ticks);
    EXPECT_EQ(std::vector<std::string>(labels.begin(), labels.begin() + row.first.size()),
              row.first);
    double widest = 0;
    for (const AxisTick &tick : ticks.ticks) {
        EXPECT_GE(tick.at, At213824 - row.span);
        EXPECT_LE(tick.at, At213824);
        // Whole multiples of the step in local time.
        EXPECT_EQ(std::fmod(tick.at + row.offset * Second, row.step), 0.0) << tick.label;
        widest = std::max(widest, sevenEach(tick.label));
    }
    // Each label has its share of the axis, and one share more.
    EXPECT_LE((ticks.ticks.size() + 1) * widest, row.length);
}

INSTANTIATE_TEST_SUITE_P(Spans, TimeTickChoice, ::testing::ValuesIn(TimeRows),
                         [](const auto &info) { return std::string(info.param.name); });

// As time runs the ticks keep their times and labels: a second and a minute
// later, every tick still inside the span is where it was.
TEST(TimeTicks, StayPutAsTheSpanMoves) {
    const AxisTicks now = timeTicks(At213824 - 10 * Minute, At213824, 600, sevenEach, 3600);
    for (const double later : {Second, 2.5 * Second, Minute}) {
        SCOPED_TRACE(later);
        const AxisTicks moved =
            timeTicks(At213824 - 10 * Minute + later, At213824 + later, 600, sevenEach, 3600);
        EXPECT_EQ(moved.step, now.step);
        int kept = 0;
        for (const AxisTick &tick : now.ticks) {
            if (tick.at < At213824 - 10 * Minute + later)
                continue;
            const auto same = std::find(moved.ticks.begin(), moved.ticks.end(), tick);
            EXPECT_NE(same, moved.ticks.end()) << tick.label;
            ++kept;
        }
        EXPECT_GE(kept, 9);
    }
}

TEST(TimeTicks, LabelsSaySecondsOnlyForStepsUnderAMinute) {
    EXPECT_EQ(timeLabel(At213824, Second, false, 0), "21:38:24");
    EXPECT_EQ(timeLabel(At213824, Minute, false, 0), "21:38");
    EXPECT_EQ(timeLabel(At213824, Minute, false, -3 * 3600), "18:38");
    EXPECT_EQ(timeLabel(At213824, Hour, true, 0), "12-22 21:38");
    EXPECT_EQ(timeLabel(At213824, Day, true, 7200), "12-22");
    EXPECT_EQ(timeLabel(At213824, Day, true, 9000), "12-23") << "after local midnight";
}

struct ValueRow {
    const char *name;
    double low, high, length, labelHeight;
    double step;
    int decimals;
    std::vector<std::string> labels;
};

void PrintTo(const ValueRow &row, std::ostream *out) {
    *out << row.name;
}

const ValueRow ValueRows[] = {
    {"Voltages",
     3.62,
     3.98,
     200,
     20,
     0.05,
     2,
     {"3.65", "3.70", "3.75", "3.80", "3.85", "3.90", "3.95"}},
    {"VoltagesInALowPlot", 3.62, 3.98, 60, 20, 0.2, 1, {"3.8"}},
    {"Temperatures", 20.1, 31.4, 100, 20, 5, 0, {"25", "30"}},
    {"TemperaturesInATallPlot",
     20.1,
     31.4,
     400,
     20,
     1,
     0,
     {"21", "22", "23", "24", "25", "26", "27", "28", "29", "30", "31"}},
    {"AroundZero", -0.05, 0.05, 200, 20, 0.02, 2, {"-0.04", "-0.02", "0.00", "0.02", "0.04"}},
    {"BelowFreezing", -12.5, -3.2, 120, 20, 2, 0, {"-12", "-10", "-8", "-6", "-4"}},
    {"NoRoomForOneLabel", 3.62, 3.98, 15, 20, 0, 0, {}},
    {"NoRange", 3.9, 3.9, 200, 20, 0, 0, {}},
};

class ValueTickChoice : public ::testing::TestWithParam<ValueRow> {};

TEST_P(ValueTickChoice, TakesTheSmallestRoundStepThatFits) {
    const ValueRow &row = GetParam();
    const AxisTicks ticks = valueTicks(row.low, row.high, row.length, row.labelHeight);
    EXPECT_DOUBLE_EQ(ticks.step, row.step);
    EXPECT_EQ(ticks.decimals, row.decimals);
    EXPECT_EQ(labelsOf(ticks), row.labels);
    for (const AxisTick &tick : ticks.ticks) {
        EXPECT_GE(tick.at, row.low);
        EXPECT_LE(tick.at, row.high);
        EXPECT_NEAR(std::remainder(tick.at, ticks.step), 0.0, 1e-9) << tick.label;
    }
    EXPECT_LE(ticks.ticks.size() * row.labelHeight, row.length);
}

INSTANTIATE_TEST_SUITE_P(Ranges, ValueTickChoice, ::testing::ValuesIn(ValueRows),
                         [](const auto &info) { return std::string(info.param.name); });

} // namespace
} // namespace vostrel
