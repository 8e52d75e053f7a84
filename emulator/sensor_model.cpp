// Ornstein-Uhlenbeck drift, advanced exactly for any step length, so many
// short steps and one long step give the same spread of values.
#include "emulator/sensor_model.h"

#include <algorithm>
#include <cmath>

namespace emu {

// Timescales of many minutes: a reading moves by a tenth of a degree or so
// between polls, and by degrees over an hour.
SensorModel::SensorModel(uint64_t seed)
    : random_(seed), vMin_{3.70, 0.03, 600.0, VBattMinRange, 3.70},
      vMax_{4.10, 0.03, 600.0, VBattMaxRange, 4.10}, battTemp_{31.0, 2.5, 1800.0, TemperatureRange,
                                                               31.0},
      envTemp_{24.0, 1.5, 3600.0, TemperatureRange, 24.0}, vcxoTemp_{38.0, 2.0, 1200.0,
                                                                     TemperatureRange, 38.0} {}

void SensorModel::drift(Drifting &q, double seconds) {
    if (!(seconds > 0.0))
        return;
    const double keep = std::exp(-seconds / q.timescale);
    const double shake = q.spread * std::sqrt(1.0 - keep * keep);
    q.value = q.mean + (q.value - q.mean) * keep + shake * normal_(random_);
    q.value = std::clamp(q.value, q.range.low, q.range.high);
}

double SensorModel::noisy(double value, double noise, SensorRange range) {
    return std::clamp(value + noise * normal_(random_), range.low, range.high);
}

void SensorModel::advance(double seconds) {
    for (Drifting *q : {&vMin_, &vMax_, &battTemp_, &envTemp_, &vcxoTemp_})
        drift(*q, seconds);
}

SensorData SensorModel::read() {
    SensorData data{};
    data.VBattMin = noisy(vMin_.value, 0.002, VBattMinRange);
    data.VBattMax = noisy(vMax_.value, 0.002, VBattMaxRange);
    const double middle = (data.VBattMin + data.VBattMax) / 2.0;
    data.VBattMiddle = noisy(middle, 0.002, {data.VBattMin, data.VBattMax});
    data.BattTemp = noisy(battTemp_.value, 0.05, TemperatureRange);
    data.EnvTemp = noisy(envTemp_.value, 0.05, TemperatureRange);
    data.VCXOTemp = noisy(vcxoTemp_.value, 0.05, TemperatureRange);
    return data;
}

} // namespace emu
