// The sensor record on disk: the header once, one line a sample, each in the
// file as soon as it is written, added to an earlier record, and a file that
// cannot be opened refused.
#include "app/sensor_log.h"
#include "tests/support/scratch_dir.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cmath>
#include <filesystem>
#include <string>
#include <unistd.h>

namespace vostrel {
namespace {

const std::string Header = "time,VBattMiddle_V,VBattMax_V,VBattMin_V,BattTemp_C,EnvTemp_C,"
                           "VCXOTemp_C\n";

SensorSample at(int seconds, std::optional<SensorData> readings) {
    return {SampleClock::time_point{std::chrono::seconds{1797935700 + seconds}}, readings};
}

TEST(SensorLog, ANewRecordGetsTheHeaderAndALineASampleAtOnce) {
    vsttest::ScratchDir dir;
    ASSERT_TRUE(dir.valid());
    TextLog log;
    ASSERT_TRUE(openSensorLog(log, dir.file("sensors.csv").c_str()));
    EXPECT_EQ(dir.read("sensors.csv"), Header) << "the header is in the file before any tick";

    writeSensorSample(log, at(0, SensorData{3.9126, 4.1, 3.7, 25.5, -12.345, 30}));
    const std::string first = "2026-12-22T10:35:00.000Z,3.913,4.100,3.700,25.50,-12.35,30.00\n";
    EXPECT_EQ(dir.read("sensors.csv"), Header + first) << "a line is in the file at once";
    writeSensorSample(log, at(1, std::nullopt));
    writeSensorSample(log, at(2, SensorData{NAN, 4, 3.7, 25, 21, 1e300}));
    EXPECT_EQ(dir.read("sensors.csv"), Header + first + "2026-12-22T10:35:01.000Z,,,,,,\n" +
                                           "2026-12-22T10:35:02.000Z,,4.000,3.700,25.00,21.00,\n");
    EXPECT_FALSE(log.failed());
}

// A record from an earlier run is added to, not emptied, and keeps its one
// header; an empty file gets one.
TEST(SensorLog, AnEarlierRecordIsAddedTo) {
    vsttest::ScratchDir dir;
    ASSERT_TRUE(dir.valid());
    const std::string earlier = Header + "2026-12-22T10:00:00.000Z,,,,,,\n";
    for (const auto &[name, before, expected] : {std::tuple{"earlier.csv", earlier, earlier},
                                                 std::tuple{"empty.csv", std::string(), Header}}) {
        SCOPED_TRACE(name);
        dir.write(name, before);
        {
            TextLog log;
            ASSERT_TRUE(openSensorLog(log, dir.file(name).c_str()));
            writeSensorSample(log, at(5, std::nullopt));
        }
        EXPECT_EQ(dir.read(name), expected + "2026-12-22T10:35:05.000Z,,,,,,\n");
    }
}

TEST(SensorLog, AFileThatCannotBeOpenedIsRefused) {
    vsttest::ScratchDir dir;
    ASSERT_TRUE(dir.valid());
    std::filesystem::create_directory(dir.file("folder"));
    for (const std::string &path : {dir.file("no/such/dir.csv"), dir.file("folder")}) {
        SCOPED_TRACE(path);
        TextLog log;
        errno = 0;
        EXPECT_FALSE(openSensorLog(log, path.c_str()));
        EXPECT_NE(errno, 0) << "errno tells why";
        EXPECT_FALSE(log.isOpen());
        writeSensorSample(log, at(0, std::nullopt)); // writes nothing, and does not crash
    }
    EXPECT_FALSE(std::filesystem::exists(dir.file("no")));
}

// The record is added to, so a link planted at its name would add to
// another file: it is not followed, and that file is left as it was.
TEST(SensorLog, APlantedLinkIsNotFollowed) {
    vsttest::ScratchDir dir;
    ASSERT_TRUE(dir.valid());
    const std::string elsewhere = dir.write("elsewhere.txt", "someone's file\n");
    ASSERT_EQ(::symlink(elsewhere.c_str(), dir.file("sensors.csv").c_str()), 0);
    TextLog log;
    EXPECT_FALSE(openSensorLog(log, dir.file("sensors.csv").c_str()));
    EXPECT_EQ(log.openError(), "a symbolic link, which is not followed");
    writeSensorSample(log, at(0, std::nullopt));
    EXPECT_EQ(dir.read("elsewhere.txt"), "someone's file\n");
}

} // namespace
} // namespace vostrel
