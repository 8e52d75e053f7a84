// Sensor drift: readings stay plausible for any step pattern, move over time,
// and repeat for a repeated seed.
#include <gtest/gtest.h>

#include <cmath>

#include "emulator/sensor_model.h"

namespace {

void expectInRange(double value, emu::SensorRange range, const char *what) {
    EXPECT_GE(value, range.low) << what;
    EXPECT_LE(value, range.high) << what;
}

TEST(SensorModel, StaysInRangeOverManyStepsOfEveryLength) {
    // Zero, short, poll-like, long and absurd gaps, including a negative one.
    const double steps[] = {0.0, 0.05, 1.0, 5.0, 60.0, 3600.0, 1e9, -3.0};
    for (uint64_t seed : {1u, 2u, 99u}) {
        SCOPED_TRACE(seed);
        emu::SensorModel model(seed);
        for (int i = 0; i < 20000; ++i) {
            model.advance(steps[i % 8]);
            const SensorData d = model.read();
            expectInRange(d.VBattMin, emu::VBattMinRange, "VBattMin");
            expectInRange(d.VBattMax, emu::VBattMaxRange, "VBattMax");
            EXPECT_LE(d.VBattMin, d.VBattMiddle);
            EXPECT_LE(d.VBattMiddle, d.VBattMax);
            expectInRange(d.BattTemp, emu::TemperatureRange, "BattTemp");
            expectInRange(d.EnvTemp, emu::TemperatureRange, "EnvTemp");
            expectInRange(d.VCXOTemp, emu::TemperatureRange, "VCXOTemp");
            if (::testing::Test::HasFailure())
                return;
        }
    }
}

TEST(SensorModel, ReadingsDriftButNotWildly) {
    emu::SensorModel model(7);
    double low = 1e9, high = -1e9, biggestJump = 0, previous = model.read().BattTemp;
    for (int i = 0; i < 2000; ++i) {
        model.advance(5.0); // the tool's default poll interval
        const double t = model.read().BattTemp;
        low = std::min(low, t);
        high = std::max(high, t);
        biggestJump = std::max(biggestJump, std::fabs(t - previous));
        previous = t;
    }
    // Over hours of polling the temperature wanders by degrees...
    EXPECT_GT(high - low, 2.0);
    // ...but one poll to the next moves it by a fraction of a degree at most.
    EXPECT_LT(biggestJump, 1.5);
}

TEST(SensorModel, SameSeedSameReadingsOtherSeedOtherReadings) {
    emu::SensorModel a(42), b(42), c(43);
    bool differs = false;
    for (int i = 0; i < 50; ++i) {
        a.advance(1.0);
        b.advance(1.0);
        c.advance(1.0);
        const SensorData da = a.read(), db = b.read(), dc = c.read();
        EXPECT_EQ(da.VBattMiddle, db.VBattMiddle);
        EXPECT_EQ(da.EnvTemp, db.EnvTemp);
        EXPECT_EQ(da.VCXOTemp, db.VCXOTemp);
        differs = differs || da.EnvTemp != dc.EnvTemp;
    }
    EXPECT_TRUE(differs);
}

} // namespace
