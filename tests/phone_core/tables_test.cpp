// The two tables everything that lists readings or words loops over: the six
// readings with their captions, record members, units and decimals, and the
// ten words with their names, offsets and places in the window; and the
// record's columns built from the first.
#include "block/pucwas.h"
#include "phone/phone_texts.h"
#include "phone/readings.h"
#include "phone/sensor_record.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <set>
#include <string>
#include <utility>

namespace vostrel {
namespace {

TEST(ReadingsTable, SixReadingsInTheWindowsOrderEachOnItsOwnMember) {
    struct Row {
        const char *caption;
        std::size_t offset; // in SensorData
        ReadingUnit unit;
        int decimals;
    };
    const Row expected[] = {
        {"VBattMiddle", 0, ReadingUnit::Volt, 3}, {"VBattMax", 8, ReadingUnit::Volt, 3},
        {"VBattMin", 16, ReadingUnit::Volt, 3},   {"BattTemp", 24, ReadingUnit::Celsius, 2},
        {"EnvTemp", 32, ReadingUnit::Celsius, 2}, {"VCXOTemp", 40, ReadingUnit::Celsius, 2},
    };
    ASSERT_EQ(ReadingCount, 6);
    SensorData data{};
    const auto *base = reinterpret_cast<const unsigned char *>(&data);
    for (int i = 0; i < ReadingCount; ++i) {
        SCOPED_TRACE(expected[i].caption);
        const Reading &reading = Readings[static_cast<std::size_t>(i)];
        EXPECT_STREQ(reading.caption, expected[i].caption);
        EXPECT_EQ(reinterpret_cast<const unsigned char *>(&(data.*reading.member)) - base,
                  static_cast<std::ptrdiff_t>(expected[i].offset));
        EXPECT_EQ(reading.unit, expected[i].unit);
        EXPECT_EQ(reading.recordDecimals, expected[i].decimals);
    }
    EXPECT_STREQ(unitText(ReadingUnit::Volt), " V");
    EXPECT_STREQ(unitText(ReadingUnit::Celsius), " \u00b0C");
    EXPECT_EQ(formatReading(3.914, ReadingUnit::Volt), "3.91 V");
    EXPECT_EQ(formatReading(-12.345, ReadingUnit::Celsius), "-12.35 \u00b0C");
}

// Each reading has its own column, named from the table, holding that
// reading with the table's decimals.
TEST(ReadingsTable, TheRecordHasAColumnAReading) {
    EXPECT_EQ(sensorCsvHeader(),
              "time,VBattMiddle_V,VBattMax_V,VBattMin_V,BattTemp_C,EnvTemp_C,VCXOTemp_C");
    const SensorData data{1.0001, 2.0002, 3.0003, 4.004, 5.005, 6.006};
    const std::string line =
        sensorCsvLine(SampleClock::time_point{std::chrono::seconds{1797935700}}, data);
    EXPECT_EQ(line, "2026-12-22T10:35:00.000Z,1.000,2.000,3.000,4.00,5.00,6.01");
}

TEST(FieldsTable, TenWordsByNameOffsetAndPlace) {
    struct Row {
        const char *name;
        const char *offset;
        int row, column;
    };
    const Row expected[PucWasWordCount] = {
        {"SpgY03V", "0000", 1, 1},  {"SpgX0", "0002", 1, 2},   {"SpgY04V", "0004", 1, 3},
        {"SpgDelta", "0006", 1, 4}, {"TBatStg", "0008", 2, 1}, {"TBatOff", "000A", 2, 2},
        {"TEnvStg", "000C", 2, 3},  {"TEnvOff", "000E", 2, 4}, {"TBtecStg", "0010", 3, 1},
        {"TBtecOff", "0012", 3, 2},
    };
    std::set<std::pair<int, int>> places;
    for (int i = 0; i < PucWasWordCount; ++i) {
        SCOPED_TRACE(expected[i].name);
        const RecordField &field = RecordFields[static_cast<std::size_t>(i)];
        EXPECT_STREQ(field.name, expected[i].name);
        EXPECT_EQ(field.offset, 2 * i);
        EXPECT_EQ(fieldOffset(i), expected[i].offset);
        EXPECT_EQ(field.row, expected[i].row);
        EXPECT_EQ(field.column, expected[i].column);
        places.insert({field.row, field.column});
    }
    EXPECT_EQ(places.size(), static_cast<std::size_t>(PucWasWordCount)) << "one field a place";
}

} // namespace
} // namespace vostrel
