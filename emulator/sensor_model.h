// Six sensor readings that drift like a real phone's: each quantity wanders
// slowly about its own mean (a mean-reverting random walk) and every reading
// adds a little measurement noise. A fixed seed repeats the same values.
#pragma once

#include <cstdint>
#include <random>

#include "link/zdk_api.h"

namespace emu {

struct SensorRange {
    double low;
    double high;
};

// Every reading stays inside these bounds, whatever the seed and the steps.
inline constexpr SensorRange VBattMinRange{3.60, 3.80};
inline constexpr SensorRange VBattMaxRange{4.00, 4.20};
inline constexpr SensorRange TemperatureRange{20.0, 45.0};

class SensorModel {
  public:
    explicit SensorModel(uint64_t seed);

    // Lets seconds of time pass; long gaps are as good as forgetting the past.
    void advance(double seconds);
    // One reading of all six: the middle voltage lies between min and max.
    SensorData read();

  private:
    struct Drifting {
        double mean;
        double spread;    // standard deviation the value wanders by
        double timescale; // seconds over which it forgets where it was
        SensorRange range;
        double value;
    };
    void drift(Drifting &quantity, double seconds);
    double noisy(double value, double noise, SensorRange range);

    std::mt19937_64 random_;
    std::normal_distribution<double> normal_{0.0, 1.0};
    Drifting vMin_;
    Drifting vMax_;
    Drifting battTemp_;
    Drifting envTemp_;
    Drifting vcxoTemp_;
};

} // namespace emu
