// Steps, places and labels of the plots' ticks.
#include "ui/plot_ticks.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <ctime>

namespace vostrel {

namespace {

constexpr double Second = 1000;
constexpr double Minute = 60 * Second;
constexpr double Hour = 60 * Minute;
constexpr double Day = 24 * Hour;

// A label as wide as any of its format: the digits of proportional fonts
// are all of one width.
std::string widestLabel(double stepMs, bool dated) {
    return timeLabel(0, stepMs, dated, 0);
}

} // namespace

const std::vector<double> TimeTickSteps = {
    1 * Second, 2 * Second, 5 * Second,  10 * Second, 15 * Second, 30 * Second, 1 * Minute,
    2 * Minute, 5 * Minute, 10 * Minute, 15 * Minute, 30 * Minute, 1 * Hour,    2 * Hour,
    3 * Hour,   6 * Hour,   12 * Hour,   1 * Day,     2 * Day,     7 * Day};

std::string timeLabel(double ms, double stepMs, bool dated, int utcOffsetSeconds) {
    const std::time_t local = static_cast<std::time_t>(std::floor(ms / Second)) +
                              static_cast<std::time_t>(utcOffsetSeconds);
    std::tm parts{};
    gmtime_r(&local, &parts);
    const char *format = stepMs < Minute ? "%H:%M:%S" : "%H:%M";
    if (dated)
        format = stepMs >= Day ? "%m-%d" : stepMs < Minute ? "%m-%d %H:%M:%S" : "%m-%d %H:%M";
    char text[32];
    const std::size_t length = std::strftime(text, sizeof text, format, &parts);
    return std::string(text, length);
}

AxisTicks timeTicks(double fromMs, double toMs, double length, const LabelWidth &width,
                    int utcOffsetSeconds) {
    AxisTicks result;
    if (!(toMs > fromMs) || !(length > 0))
        return result;
    const double span = toMs - fromMs;
    const bool dated = span > Day;
    // The step follows from the span's length and the room alone, not from
    // where the span starts, so that it does not change as the span moves.
    const auto chosen = std::find_if(TimeTickSteps.begin(), TimeTickSteps.end(), [&](double step) {
        const double most = std::floor(span / step) + 1;
        return (most + 1) * width(widestLabel(step, dated)) <= length;
    });
    if (chosen == TimeTickSteps.end())
        return result;
    // On multiples of the step in local time: whole minutes, local midnight.
    const double offset = utcOffsetSeconds * Second;
    for (double local = std::ceil((fromMs + offset) / *chosen) * *chosen; local - offset <= toMs;
         local += *chosen)
        result.ticks.push_back(
            {local - offset, timeLabel(local - offset, *chosen, dated, utcOffsetSeconds)});
    result.step = *chosen;
    return result;
}

AxisTicks valueTicks(double low, double high, double length, double labelHeight) {
    AxisTicks result;
    if (!(high > low) || !(length > 0) || !(labelHeight > 0) || !std::isfinite(high - low))
        return result;
    const double span = high - low;
    const int most = static_cast<int>(std::floor(length / labelHeight));
    if (most < 1)
        return result;
    // From a step far below the span upwards: 1, 2, 5, 10, 20, 50, ...
    int exponent = static_cast<int>(std::floor(std::log10(span))) - 3;
    double step = 0;
    for (int i = 0;; ++i) {
        const double decade = std::pow(10.0, exponent + i / 3);
        step = decade * (i % 3 == 0 ? 1 : i % 3 == 1 ? 2 : 5);
        if (std::floor(span / step) + 1 <= most)
            break;
    }
    result.step = step;
    result.decimals = std::max(0, -static_cast<int>(std::floor(std::log10(step) + 1e-9)));
    // Steps under 1 divide exactly by their inverse (0.05 is 1/20): 39/10
    // is the 3.9 a label says, where 39 × 0.1 is not.
    const double inverse = step < 1 ? std::round(1 / step) : 0;
    for (double k = std::ceil(low / step - 1e-9); k * step <= high + step * 1e-9; k += 1) {
        // -0 is no label of ours.
        const double at = k == 0 ? 0.0 : inverse > 0 ? k / inverse : k * step;
        char text[48];
        std::snprintf(text, sizeof text, "%.*f", result.decimals, at);
        result.ticks.push_back({at, text});
    }
    return result;
}

} // namespace vostrel
