// The recorder and its plot as plain logic, without a window or an
// application object: the bounded ring, what it tells, the runs between
// gaps, the span, the averaged groups, the legend texts, the marks and the
// value ranges, the history as it stood at a moment, the read-out at a
// moment, and the history as CSV.
#include "ui/sensor_history.h"
#include "ui/sensor_plot.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace vostrel {
namespace {

using std::chrono::milliseconds;
using std::chrono::minutes;
using std::chrono::seconds;

const SampleClock::time_point Start{seconds{1797935700}}; // 2026-12-22T10:35:00Z

double ms(seconds since) {
    return static_cast<double>(
        std::chrono::duration_cast<milliseconds>((Start + since).time_since_epoch()).count());
}

// A history whose clock is set by the test.
struct Recorder {
    explicit Recorder(std::size_t capacity = SensorHistory::DefaultCapacity) : history(capacity) {
        history.clock = [this] { return now; };
    }
    void tick(seconds at, std::optional<SensorData> readings) {
        now = Start + at;
        history.recordTick(readings);
    }
    void mark(seconds at, LinkEvent event) {
        now = Start + at;
        history.recordMark(event);
    }
    SampleClock::time_point now = Start;
    SensorHistory history;
};

SensorData volts(double middle, double max = 4.1) {
    return {middle, max, 3.7, 25.5, 21.25, 30};
}

TEST(SensorHistory, TheRingKeepsTheNewestSamplesAndTheMarksAmongThem) {
    Recorder r(4);
    r.tick(seconds(0), volts(3.0));
    r.tick(seconds(1), volts(3.1));
    r.tick(seconds(2), volts(3.2));
    r.mark(seconds(2), LinkEvent::Lost);
    r.tick(seconds(3), std::nullopt);
    r.mark(seconds(4), LinkEvent::Connected);
    for (int s = 4; s < 8; ++s)
        r.tick(seconds(s), volts(3.0 + s / 10.0));

    ASSERT_EQ(r.history.size(), 4u);
    EXPECT_EQ(r.history.firstSequence(), 4u);
    for (std::size_t i = 0; i < 4; ++i)
        EXPECT_EQ(r.history.sample(i).time, Start + seconds(4 + i)) << i;
    // The loss was before sample 3, which is gone; the connection before
    // sample 4, the oldest kept.
    ASSERT_EQ(r.history.marks().size(), 1u);
    EXPECT_EQ(r.history.marks().front().event, LinkEvent::Connected);
    EXPECT_EQ(r.history.marks().front().beforeSample, 4u);

    r.tick(seconds(8), std::nullopt);
    EXPECT_TRUE(r.history.marks().empty()) << "a mark goes with the samples after it";
    EXPECT_EQ(r.history.size(), 4u);
    EXPECT_EQ(r.history.firstSequence(), 5u);
}

TEST(SensorHistory, MarksWithoutTicksAreBoundedToo) {
    Recorder r(3);
    for (int i = 0; i < 10; ++i)
        r.mark(seconds(i), i % 2 == 0 ? LinkEvent::Lost : LinkEvent::Connected);
    ASSERT_EQ(r.history.marks().size(), 3u);
    EXPECT_EQ(r.history.marks().front().time, Start + seconds(7));
    EXPECT_EQ(r.history.bytesWhenFull(), 3 * (sizeof(SensorSample) + sizeof(LinkMark)));
}

// The record on disk is told each sample as it comes, the view every change.
TEST(SensorHistory, TellsTheRecordEachSampleAndTheViewEachChange) {
    Recorder r(2);
    std::vector<std::optional<double>> told;
    int changes = 0;
    r.history.onSample = [&](const SensorSample &sample) {
        EXPECT_EQ(sample.time, r.now);
        told.push_back(sample.readings ? std::optional<double>(sample.readings->VBattMiddle)
                                       : std::nullopt);
    };
    r.history.onChange = [&] { ++changes; };
    r.tick(seconds(0), volts(3.5));
    r.tick(seconds(1), std::nullopt);
    r.mark(seconds(1), LinkEvent::Lost);
    r.tick(seconds(2), volts(3.6));
    EXPECT_EQ(told, (std::vector<std::optional<double>>{3.5, std::nullopt, 3.6}));
    EXPECT_EQ(changes, 4);
    r.history.clear();
    EXPECT_EQ(changes, 5);
    EXPECT_TRUE(r.history.empty());
    EXPECT_TRUE(r.history.marks().empty());
    EXPECT_EQ(told.size(), 3u) << "clearing writes nothing";
}

TEST(SensorHistory, TheWholeHistoryAsCsv) {
    Recorder r;
    EXPECT_EQ(historyCsv(r.history),
              "time,VBattMiddle_V,VBattMax_V,VBattMin_V,BattTemp_C,EnvTemp_C,VCXOTemp_C\n");
    r.tick(seconds(0), std::nullopt);
    r.tick(seconds(1), SensorData{3.9126, NAN, 3.7, 25.5, -12.345, 1e300});
    EXPECT_EQ(historyCsv(r.history),
              "time,VBattMiddle_V,VBattMax_V,VBattMin_V,BattTemp_C,EnvTemp_C,VCXOTemp_C\n"
              "2026-12-22T10:35:00.000Z,,,,,,\n"
              "2026-12-22T10:35:01.000Z,3.913,,3.700,25.50,-12.35,\n");
}

// What a tick brings for one reading: a value, no readings at all, or a
// reading that is no number or too large.
struct Tick {
    enum Kind { Value, NoReadings, NotANumber, TooLarge } kind;
    double value = 0;
};
Tick v(double value) {
    return {Tick::Value, value};
}
const Tick none{Tick::NoReadings};
const Tick nan{Tick::NotANumber};
const Tick huge{Tick::TooLarge};

struct RunRow {
    const char *name;
    std::vector<Tick> ticks;                               // one a second from Start
    std::vector<std::vector<std::pair<int, double>>> runs; // (second, value)
};

const RunRow runRows[] = {
    {"no samples", {}, {}},
    {"one run", {v(3.1), v(3.2), v(3.3)}, {{{0, 3.1}, {1, 3.2}, {2, 3.3}}}},
    {"a failed read splits", {v(3.1), v(3.2), none, v(3.4)}, {{{0, 3.1}, {1, 3.2}}, {{3, 3.4}}}},
    {"a zero is a reading", {v(0), none, v(-1.5)}, {{{0, 0}}, {{2, -1.5}}}},
    {"no number and too large are gaps",
     {v(1), nan, v(2), huge, v(3)},
     {{{0, 1}}, {{2, 2}}, {{4, 3}}}},
    {"gaps at both ends", {none, none, v(5), v(6), none}, {{{2, 5}, {3, 6}}}},
    {"nothing but gaps", {none, nan, huge}, {}},
};

TEST(SensorPlot, RunsBreakAtEveryGapAndAGapIsNeverAZero) {
    for (const RunRow &row : runRows) {
        SCOPED_TRACE(row.name);
        Recorder r;
        for (std::size_t i = 0; i < row.ticks.size(); ++i) {
            const Tick &t = row.ticks[i];
            std::optional<SensorData> data;
            if (t.kind != Tick::NoReadings) {
                const double value = t.kind == Tick::Value        ? t.value
                                     : t.kind == Tick::NotANumber ? NAN
                                                                  : 1e6;
                // The reading under test is VBattMin; VCXOTemp always reads.
                data = SensorData{3.9, 4.1, value, 25, 21, 30};
            }
            r.tick(seconds(i), data);
        }
        const SensorPlot plot = plotHistory(r.history, minutes(10));
        std::vector<PlotRun> expected;
        for (const auto &run : row.runs) {
            PlotRun points;
            for (const auto &[second, value] : run)
                points.push_back({ms(seconds(second)), value});
            expected.push_back(points);
        }
        EXPECT_EQ(plot.series[2].runs, expected);
        // Another reading of the same samples breaks only where the sample
        // has no readings at all.
        std::size_t vcxoRuns = 0;
        bool inRun = false;
        for (const Tick &t : row.ticks) {
            const bool reads = t.kind != Tick::NoReadings;
            vcxoRuns += reads && !inRun ? 1 : 0;
            inRun = reads;
        }
        EXPECT_EQ(plot.series[5].runs.size(), vcxoRuns);
    }
}

// Ticks that did not come (a suspended machine) are a gap too: samples more
// than two and a half intervals apart, once the interval is known.
TEST(SensorPlot, MissingTicksAreAGap) {
    using std::chrono::milliseconds;
    const struct {
        const char *name;
        milliseconds interval;
        std::size_t pointLimit;
        std::size_t runs;
    } rows[] = {
        {"one-second ticks", milliseconds(1000), PlotPointLimit, 3},
        {"two-second ticks", milliseconds(2000), PlotPointLimit, 2},
        {"no interval known", milliseconds(0), PlotPointLimit, 1},
        {"averaged in threes", milliseconds(1000), 3, 3},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        Recorder r;
        r.history.tickInterval = row.interval;
        // Apart by 2.6 s (missed at 1 s ticks), by 2.5 s (not missed), by
        // 5.1 s (missed at 2 s ticks too).
        for (const int at : {0, 1000, 2000, 4600, 5600, 6600, 9100, 10100, 15200}) {
            r.now = Start + milliseconds(at);
            r.history.recordTick(volts(3.9));
        }
        const SensorPlot plot = plotHistory(r.history, std::nullopt, row.pointLimit);
        EXPECT_EQ(plot.series[0].runs.size(), row.runs);
    }
}

TEST(SensorPlot, TheSpanEndsAtTheNewestSampleOrMark) {
    Recorder r;
    for (int s = 0; s <= 180; s += 20)
        r.tick(seconds(s), volts(3.0 + s / 1000.0));
    const SensorPlot minute = plotHistory(r.history, minutes(1));
    EXPECT_EQ(minute.to, ms(seconds(180)));
    EXPECT_EQ(minute.from, ms(seconds(120)));
    ASSERT_EQ(minute.series[0].runs.size(), 1u);
    ASSERT_EQ(minute.series[0].runs[0].size(), 4u) << "120, 140, 160 and 180 s";
    EXPECT_EQ(minute.series[0].runs[0].front().time, ms(seconds(120)));

    const SensorPlot all = plotHistory(r.history, std::nullopt);
    EXPECT_EQ(all.from, ms(seconds(0)));
    EXPECT_EQ(all.to, ms(seconds(180)));
    EXPECT_EQ(all.series[0].runs[0].size(), 10u);

    // A connection after the newest tick is in the span.
    r.mark(seconds(185), LinkEvent::Connected);
    const SensorPlot marked = plotHistory(r.history, minutes(1));
    EXPECT_EQ(marked.to, ms(seconds(185)));
    EXPECT_EQ(marked.connected, std::vector<double>{ms(seconds(185))});

    // All of one sample still spans a minute.
    Recorder one;
    one.tick(seconds(0), volts(3.9));
    const SensorPlot single = plotHistory(one.history, std::nullopt);
    EXPECT_EQ(single.to - single.from, 60'000);
}

// More samples than points are averaged in groups of equal size, counted
// from the run's first sample, so an earlier point stays as it was when
// samples come; a group is a gap only when none of it reads.
TEST(SensorPlot, ManySamplesAreAveragedInGroupsThatStayPut) {
    Recorder r;
    const std::vector<std::optional<double>> values = {
        1, 2, 3, 4, std::nullopt, 6, std::nullopt, std::nullopt, std::nullopt, 10};
    for (std::size_t i = 0; i < values.size(); ++i)
        r.tick(seconds(i), values[i] ? std::optional<SensorData>(volts(*values[i])) : std::nullopt);
    // Ten samples, at most four points: groups of three.
    const SensorPlot plot = plotHistory(r.history, std::nullopt, 4);
    const std::vector<PlotRun> expected = {
        {{ms(seconds(1)), 2}, {(ms(seconds(3)) + ms(seconds(5))) / 2, 5}}, // 1,2,3 and 4,-,6
        {{ms(seconds(9)), 10}},                                            // -,-,- is a gap
    };
    EXPECT_EQ(plot.series[0].runs, expected);

    // Two more samples: still groups of three, the first points unchanged.
    r.tick(seconds(10), volts(11));
    r.tick(seconds(11), volts(12));
    const SensorPlot later = plotHistory(r.history, std::nullopt, 4);
    ASSERT_EQ(later.series[0].runs.size(), 2u);
    EXPECT_EQ(later.series[0].runs[0], expected[0]);
    EXPECT_EQ(later.series[0].runs[1], (PlotRun{{ms(seconds(10)), 11}}));
}

TEST(SensorPlot, TheLegendNamesCarryTheNewestValues) {
    Recorder r;
    const SensorPlot empty = plotHistory(r.history, minutes(10));
    EXPECT_EQ(empty.series[0].name, "VBattMiddle --");
    EXPECT_EQ(empty.series[0].runs.size(), 0u);

    r.tick(seconds(0), SensorData{3.9126, 4.1, NAN, 25.5, -12.345, 0});
    const SensorPlot plot = plotHistory(r.history, minutes(10));
    const char *names[ReadingCount] = {
        "VBattMiddle 3.91 V",     "VBattMax 4.10 V",        "VBattMin --",
        "BattTemp 25.50 \u00b0C", "EnvTemp -12.35 \u00b0C", "VCXOTemp 0.00 \u00b0C"};
    for (int i = 0; i < ReadingCount; ++i)
        EXPECT_EQ(plot.series[i].name, names[i]);

    r.tick(seconds(1), std::nullopt);
    EXPECT_EQ(plotHistory(r.history, minutes(10)).series[3].name, "BattTemp --")
        << "no readings now: no current value, though the plot still has one";
}

TEST(SensorPlot, MarksInTheSpanAndRangesAroundTheReadings) {
    Recorder r;
    r.mark(seconds(0), LinkEvent::Connected);
    r.tick(seconds(1), volts(3.8, 4.0));
    r.mark(seconds(100), LinkEvent::Lost);
    r.tick(seconds(100), std::nullopt);
    r.mark(seconds(103), LinkEvent::Connected);
    r.tick(seconds(104), volts(3.9, 4.2));

    const SensorPlot all = plotHistory(r.history, std::nullopt);
    EXPECT_EQ(all.lost, std::vector<double>{ms(seconds(100))});
    EXPECT_EQ(all.connected, (std::vector<double>{ms(seconds(0)), ms(seconds(103))}));
    const SensorPlot minute = plotHistory(r.history, minutes(1));
    EXPECT_EQ(minute.connected, std::vector<double>{ms(seconds(103))});

    // A twentieth of the readings' span either side, at least 0.05 V and half
    // a degree: volts 3.7 to 4.2, degrees 21.25 to 30.
    EXPECT_NEAR(all.volts.low, 3.65, 1e-9);
    EXPECT_NEAR(all.volts.high, 4.25, 1e-9);
    EXPECT_NEAR(all.celsius.low, 20.75, 1e-9);
    EXPECT_NEAR(all.celsius.high, 30.5, 1e-9);
    r.tick(seconds(105), SensorData{1.0, 4.2, 3.7, 25, 21.25, 30});
    const SensorPlot wide = plotHistory(r.history, std::nullopt);
    EXPECT_NEAR(wide.volts.low, 1.0 - 0.16, 1e-9);
    EXPECT_NEAR(wide.volts.high, 4.2 + 0.16, 1e-9);

    // One steady voltage still gets room around it.
    Recorder steady;
    steady.tick(seconds(0), SensorData{3.9, 3.9, 3.9, NAN, NAN, 22});
    const SensorPlot flat = plotHistory(steady.history, minutes(10));
    EXPECT_NEAR(flat.volts.low, 3.85, 1e-9);
    EXPECT_NEAR(flat.volts.high, 3.95, 1e-9);
    EXPECT_NEAR(flat.celsius.low, 21.5, 1e-9);

    Recorder empty;
    const SensorPlot nothing = plotHistory(empty.history, minutes(10));
    EXPECT_EQ(nothing.volts.low, 0);
    EXPECT_EQ(nothing.volts.high, 5);
    EXPECT_EQ(nothing.to - nothing.from, 600'000);
}

// Paused, the view shows the history as it stood: nothing after that moment,
// the legend with the values of then, not of the newest sample.
TEST(SensorPlot, UntilShowsTheHistoryAsItStoodThen) {
    Recorder r;
    for (int s = 0; s <= 100; s += 10)
        r.tick(seconds(s), volts(3.0 + s / 100.0));
    r.mark(seconds(55), LinkEvent::Lost);
    r.mark(seconds(65), LinkEvent::Connected);

    const SensorPlot then = plotHistory(r.history, minutes(1), PlotPointLimit, Start + seconds(50));
    EXPECT_EQ(then.to, ms(seconds(50)));
    EXPECT_EQ(then.from, ms(seconds(-10)));
    ASSERT_EQ(then.series[0].runs.size(), 1u);
    EXPECT_EQ(then.series[0].runs[0].back(), (PlotPoint{ms(seconds(50)), 3.5}));
    EXPECT_EQ(then.series[0].name, "VBattMiddle 3.50 V");
    EXPECT_TRUE(then.lost.empty());
    EXPECT_TRUE(then.connected.empty());

    // A mark before the moment is in, and ends the span when it is the latest.
    const SensorPlot marked =
        plotHistory(r.history, minutes(1), PlotPointLimit, Start + seconds(58));
    EXPECT_EQ(marked.to, ms(seconds(55)));
    EXPECT_EQ(marked.lost, std::vector<double>{ms(seconds(55))});
    EXPECT_EQ(marked.series[0].name, "VBattMiddle 3.50 V");

    // Before the first sample: nothing to show, the span ends at the moment.
    const SensorPlot early = plotHistory(r.history, minutes(1), PlotPointLimit, Start - seconds(5));
    EXPECT_TRUE(early.series[0].runs.empty());
    EXPECT_EQ(early.to, ms(seconds(-5)));
    EXPECT_EQ(early.series[0].name, "VBattMiddle --");

    const SensorPlot live = plotHistory(r.history, minutes(1));
    EXPECT_EQ(live.to, ms(seconds(100)));
    EXPECT_EQ(live.series[0].name, "VBattMiddle 4.00 V");
}

// The read-out at a moment: each reading's nearest point within reach, a gap
// as no value, and the time of the nearest point.
TEST(SensorPlot, TheReadoutIsEachReadingsNearestPointWithinReach) {
    Recorder r;
    r.tick(seconds(0), SensorData{3.90, 4.10, 3.70, 25.5, 21.25, 30.0});
    r.tick(seconds(10), SensorData{3.91, NAN, 3.71, 25.6, 21.30, 30.1});
    r.tick(seconds(20), std::nullopt);
    r.tick(seconds(30), SensorData{3.93, 4.13, 3.73, 25.8, 21.40, 30.3});
    const SensorPlot plot = plotHistory(r.history, minutes(10));
    const struct {
        const char *name;
        double at;
        double reach;
        std::optional<double> time;
        std::optional<double> middle, max;
    } rows[] = {
        {"on a sample", ms(seconds(10)), 2000, ms(seconds(10)), 3.91, std::nullopt},
        {"between two, nearer the later", ms(seconds(8)), 5000, ms(seconds(10)), 3.91,
         std::nullopt},
        {"a wider reach finds the earlier", ms(seconds(8)), 9000, ms(seconds(10)), 3.91, 4.10},
        {"a gap's neighbour out of reach", ms(seconds(21)), 5000, std::nullopt, {}, {}},
        {"the gap's neighbour within reach", ms(seconds(24)), 7000, ms(seconds(30)), 3.93, 4.13},
        {"before the first", ms(seconds(-1)), 2000, ms(seconds(0)), 3.90, 4.10},
        {"after the last, out of reach", ms(seconds(40)), 2000, std::nullopt, {}, {}},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        const std::optional<PlotReadout> readout = readoutAt(plot, row.at, row.reach);
        ASSERT_EQ(readout.has_value(), row.time.has_value());
        if (!readout)
            continue;
        EXPECT_EQ(readout->time, *row.time);
        EXPECT_EQ(readout->values[0], row.middle);
        EXPECT_EQ(readout->values[1], row.max);
    }
    const std::optional<PlotReadout> at10 = readoutAt(plot, ms(seconds(10)), 2000);
    ASSERT_TRUE(at10);
    EXPECT_EQ(readoutText(*at10, ReadingUnit::Volt, 3600),
              "11:35:10  VBattMiddle 3.91 V  VBattMax --  VBattMin 3.71 V");
    EXPECT_EQ(readoutText(*at10, ReadingUnit::Celsius, 0),
              "10:35:10  BattTemp 25.60 \u00b0C  EnvTemp 21.30 \u00b0C  VCXOTemp 30.10 \u00b0C");
}

} // namespace
} // namespace vostrel
