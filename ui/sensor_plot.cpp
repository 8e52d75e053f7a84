// Runs, gaps, marks and ranges of the history plot.
#include "ui/sensor_plot.h"

#include "phone/phone_texts.h"
#include "ui/plot_ticks.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace vostrel {

namespace {

// Whole milliseconds as a double, the one time unit of points, marks, span ends and distances
// here; any finer part of the time is cut off.
double msSinceEpoch(SampleClock::time_point time) {
    return static_cast<double>(
        std::chrono::duration_cast<std::chrono::milliseconds>(time.time_since_epoch()).count());
}

// The shown span when it would otherwise be empty, for "all" of one sample.
constexpr double ShortestSpanMs = 60'000;

// The range of the readings in one unit, which share a plot.
ValueRange rangeOf(const std::array<PlotSeries, ReadingCount> &series, ReadingUnit unit,
                   double smallest, ValueRange none) {
    // Starting from inverted infinities leaves low above high when no run holds a point, which is
    // how the fallback range gets chosen.
    double low = std::numeric_limits<double>::infinity();
    double high = -low;
    for (int i = 0; i < ReadingCount; ++i)
        if (Readings[i].unit == unit)
            for (const PlotRun &run : series[i].runs)
                for (const PlotPoint &point : run) {
                    low = std::min(low, point.value);
                    high = std::max(high, point.value);
                }
    if (low > high)
        return none;
    // A steady reading still gets room around it, and every line stays clear
    // of the plot's edges.
    const double pad = std::max((high - low) * 0.05, smallest / 2);
    // With smallest at 0.1, a steady 3.3 gives 3.25 to 3.35, while readings from 3.0 to 5.0 get a
    // pad of 0.1 and give 2.9 to 5.1.
    return {low - pad, high + pad};
}

} // namespace

SensorPlot plotHistory(const SensorHistory &history, std::optional<std::chrono::milliseconds> span,
                       std::size_t pointLimit, std::optional<SampleClock::time_point> until) {
    SensorPlot plot;
    // The samples and marks up to until, which are oldest first.
    std::size_t count = history.size();
    // A sample taken exactly at until still counts.
    while (until && count > 0 && history.sample(count - 1).time > *until)
        --count;
    std::vector<const LinkMark *> marks;
    for (const LinkMark &mark : history.marks())
        if (!until || mark.time <= *until)
            marks.push_back(&mark);
    // The right edge is the newest sample kept, even when until is later; until and then the clock
    // serve only when there are no samples.
    double newest = msSinceEpoch(count > 0 ? history.sample(count - 1).time
                                 : until   ? *until
                                           : history.clock());
    // A link event after the last sample moves the edge on, so its mark stays inside the plot.
    if (!marks.empty())
        newest = std::max(newest, msSinceEpoch(marks.back()->time));
    plot.to = newest;
    if (span) {
        // A fixed span keeps its full width even if the recording is shorter, leaving the left
        // part empty.
        plot.from = plot.to - static_cast<double>(span->count());
    } else {
        plot.from = count > 0 ? msSinceEpoch(history.sample(0).time) : plot.to;
        if (!marks.empty())
            plot.from = std::min(plot.from, msSinceEpoch(marks.front()->time));
        plot.from = std::min(plot.from, plot.to - ShortestSpanMs);
    }

    // The samples in the span: the newest ones back to the first older one.
    std::size_t first = count;
    while (first > 0 && msSinceEpoch(history.sample(first - 1).time) >= plot.from)
        --first;
    const std::size_t shown = count - first;
    const std::size_t limit = std::max<std::size_t>(pointLimit, 1);
    // Rounded up: 1000 samples with a limit of 300 make groups of 4. Groups cut by the span's
    // start or by a gap can add a few points beyond the limit.
    const uint64_t groupSize = std::max<uint64_t>(1, (shown + limit - 1) / limit);

    // Without a tick interval no pause between samples counts as missed, so only samples that
    // don't read break a line.
    const double missedGap = history.tickInterval.count() > 0
                                 ? MissedTicks * static_cast<double>(history.tickInterval.count())
                                 : std::numeric_limits<double>::infinity();

    const std::optional<SensorData> &latest =
        count > 0 ? history.sample(count - 1).readings : std::optional<SensorData>();
    for (int r = 0; r < ReadingCount; ++r) {
        PlotSeries &series = plot.series[r];
        const Reading &reading = Readings[r];
        // The name carries the newest sample's own value, not a group's mean or the last valid
        // one; it is NaN if that sample has no readings.
        const double now = latest ? (*latest).*reading.member : NAN;
        series.name = std::string(reading.caption) + " " + formatReading(now, reading.unit);
        PlotRun run;
        double timeSum = 0, valueSum = 0;
        int found = 0;
        // Several gaps in a row add no empty runs, and the clear makes the moved-from vector
        // usable again.
        const auto endRun = [&] {
            if (!run.empty())
                series.runs.push_back(std::move(run));
            run.clear();
        };
        // A group's point, or a gap when nothing in it reads.
        const auto endGroup = [&] {
            // Only valid samples enter the mean: 4.0 at 1000 ms and 5.0 at 3000 ms give 4.5 at
            // 2000 ms. An unread sample between them in the same group leaves no gap.
            if (found > 0)
                run.push_back({timeSum / found, valueSum / found});
            else
                endRun();
            timeSum = valueSum = 0;
            found = 0;
        };
        // Grouping by sequence number instead of position in the span keeps the groups' bounds in
        // place as the span moves on: with a size of 4, numbers 8 to 11 stay together.
        uint64_t group = 0;
        double previous = 0;
        for (std::size_t i = first; i < count; ++i) {
            const SensorSample &sample = history.sample(i);
            const double at = msSinceEpoch(sample.time);
            // The samples whose sequence numbers share a quotient are a group.
            const uint64_t thisGroup = (history.firstSequence() + i) / groupSize;
            // The first sample has no predecessor; group and previous still hold their initial
            // zeros.
            if (i > first) {
                const bool missed = at - previous > missedGap;
                if (thisGroup != group || missed)
                    endGroup();
                // Must follow endGroup, so that the point before the gap still joins the old run.
                if (missed)
                    endRun();
            }
            // Updated before the checks below, so a sample that doesn't read still counts as a
            // tick that arrived.
            group = thisGroup;
            previous = at;
            if (!sample.readings)
                continue;
            const double value = (*sample.readings).*reading.member;
            if (!isReading(value))
                continue;
            timeSum += at;
            valueSum += value;
            ++found;
        }
        // The loop closes a group only when a later sample arrives, so the last one is still open
        // here.
        if (count > first)
            endGroup();
        endRun();
    }

    for (const LinkMark *mark : marks) {
        const double at = msSinceEpoch(mark->time);
        if (at < plot.from)
            continue;
        (mark->event == LinkEvent::Lost ? plot.lost : plot.connected).push_back(at);
    }
    // The ranges come from the averaged points, so they need the finished series.
    plot.volts = rangeOf(plot.series, ReadingUnit::Volt, 0.1, {0, 5});
    plot.celsius = rangeOf(plot.series, ReadingUnit::Celsius, 1.0, {0, 50});
    return plot;
}

// Each reading gives its own nearest point within reach, so values may stem from slightly
// different times; the time returned is that of the closest point overall.
std::optional<PlotReadout> readoutAt(const SensorPlot &plot, double time, double reach) {
    PlotReadout readout;
    double nearest = std::numeric_limits<double>::infinity();
    for (int r = 0; r < ReadingCount; ++r) {
        double best = std::numeric_limits<double>::infinity();
        for (const PlotRun &run : plot.series[r].runs) {
            // Runs are in time order: the first point not before the moment
            // and the one before it are the candidates.
            const auto after =
                std::lower_bound(run.begin(), run.end(), time,
                                 [](const PlotPoint &point, double at) { return point.time < at; });
            // For 2200 among points at 1000, 2000 and 3000 this tries 2000 and 3000. Past the
            // run's end only the last point is tried, before its start only the first.
            for (auto it = after == run.begin() ? after : after - 1; it != run.end() && it <= after;
                 ++it) {
                const double distance = std::fabs(it->time - time);
                // On a tie the earlier point stays.
                if (distance <= reach && distance < best) {
                    best = distance;
                    readout.values[r] = it->value;
                    if (distance < nearest) {
                        nearest = distance;
                        readout.time = it->time;
                    }
                }
            }
        }
    }
    if (!std::isfinite(nearest))
        return std::nullopt;
    return readout;
}

// A reading of this unit without a value in reach is still listed, formatted from NaN as in the
// series names.
std::string readoutText(const PlotReadout &readout, ReadingUnit unit, int utcOffsetSeconds) {
    std::string text = timeLabel(readout.time, 1000, false, utcOffsetSeconds);
    for (int r = 0; r < ReadingCount; ++r)
        if (Readings[r].unit == unit)
            text += std::string("  ") + Readings[r].caption + " " +
                    formatReading(readout.values[r] ? *readout.values[r] : NAN, unit);
    return text;
}

} // namespace vostrel
