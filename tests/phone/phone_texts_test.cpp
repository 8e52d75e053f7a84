// The texts built for the window: model description, bounded record texts and
// readings that cannot overflow their buffer.
#include "phone/phone_texts.h"
#include "phone/sensor_record.h"
#include "tests/support/scratch_dir.h"

#include <gtest/gtest.h>

#include <chrono>
#include <clocale>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>

namespace vostrel {
namespace {

// Feeds fixed inputs to the text helpers and compares whole strings, so a changed digit, unit or
// separator shows up. Most tests walk a table that keeps the input beside its expected text, and
// SCOPED_TRACE puts the row's name or value into a failure raised inside the loop. The sensor
// tests go one step further than the window texts and check the CSV line as a whole. The locale
// test changes state of the whole process, LC_NUMERIC and LOCPATH, and so sets both back before it
// compares anything.
struct DescriptionRow {
    const char *name;
    int32_t hardwareId;
    // A new row needs an entry with HWId 0 somewhere: describeHardware gets just the pointer, not
    // the length, and would run past the vector without it.
    std::vector<SupportedMobile> models; // ends with HWId 0 unless a row says otherwise
    std::string expected;
};

TEST(PhoneTexts, DescriptionTable) {
    // Ids are written here in hex where the phone's list has them so, but the text shows them in
    // decimal: 0x101 gives 257 and 0x2F0 gives 752.
    const DescriptionRow rows[] = {
        {"first entry",
         0x101,
         {{0x101, "Kestrel K1"}, {0x2F0, "Heron H2"}, {0, nullptr}},
         "257, Kestrel K1"},
        {"later entry",
         0x2F0,
         {{0x101, "Kestrel K1"}, {0x2F0, "Heron H2"}, {0, nullptr}},
         "752, Heron H2"},
        {"first of two equal ids wins", 5, {{5, "First"}, {5, "Second"}, {0, nullptr}}, "5, First"},
        {"negative id", -7, {{-7, "Minus"}, {0, nullptr}}, "-7, Minus"},
        {"unknown id", 77, {{0x101, "Kestrel K1"}, {0, nullptr}}, "77, unknown model"},
        {"id 0 never matches the end marker",
         0,
         {{0x101, "Kestrel K1"}, {0, "End"}},
         "0, unknown model"},
        {"entries after the end marker are not seen",
         9,
         {{1, "A"}, {0, nullptr}, {9, "Hidden"}},
         "9, unknown model"},
        {"empty list", 3, {{0, nullptr}}, "3, unknown model"},
        {"entry without a name", 4, {{4, nullptr}, {0, nullptr}}, "4, "},
    };
    for (const DescriptionRow &row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(describeHardware(row.hardwareId, row.models.data()), row.expected);
    }
    SCOPED_TRACE("no list at all");
    // A null list is accepted and reads like an empty one: the id is still shown, with no model
    // found.
    EXPECT_EQ(describeHardware(12, nullptr), "12, unknown model");
}

TEST(PhoneTexts, ModelNameTooLongIsCutToTheTextLimit) {
    // Must outlive the array below, which keeps a bare pointer into it.
    const std::string longName(400, 'n');
    const SupportedMobile models[] = {{1, longName.c_str()}, {0, nullptr}};
    const std::string text = describeHardware(1, models);
    EXPECT_EQ(text.size(), PhoneTextLimit);
    // The cut falls at the end of the text: the id and separator stay, followed by as much of the
    // name as fits.
    EXPECT_EQ(text.substr(0, 5), "1, nn");
}

TEST(PhoneTexts, RecordTextStopsAtTerminatorOrFieldEnd) {
    struct Row {
        const char *name;
        // Two bytes longer than the field size of 6 used below, so a read past the field would
        // bring X and Y into the result instead of running off the array.
        const char bytes[8];
        std::size_t fieldSize;
        std::string expected;
    };
    const Row rows[] = {
        {"terminated", {'a', 'b', 0, 'x', 'x', 'x', 'x', 'x'}, 6, "ab"},
        {"empty", {0, 'z', 'z', 'z', 'z', 'z', 'z', 'z'}, 6, ""},
        {"fills the field without terminator",
         {'a', 'b', 'c', 'd', 'e', 'f', 'X', 'Y'},
         6,
         "abcdef"},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(recordText(row.bytes, row.fieldSize), row.expected);
    }
}

TEST(PhoneTexts, NumbersAsTheWindowShowsThem) {
    struct Row {
        std::string actual;
        std::string expected;
    };
    const Row rows[] = {
        {formatSoftwareVersion(42), "2a"},
        {formatSoftwareVersion(0), "0"},
        {formatSoftwareVersion(255), "ff"},
        {formatFlashSerial(0x12AB), "0x12ab"},
        {formatFlashSerial(0xFFFFFFFFu), "0xffffffff"},
        {formatFlashSerial(0), "0"}, // the alternate form adds no prefix to zero
        {formatVoltage(0), "0.00 V"},
        {formatVoltage(3.999), "4.00 V"},
        {formatVoltage(-1.5), "-1.50 V"},
        {formatTemperature(25.8), "25.80 \u00b0C"},
        {formatTemperature(-273), "-273.00 \u00b0C"},
        {formatTemperature(0.004), "0.00 \u00b0C"},
    };
    for (const Row &row : rows)
        EXPECT_EQ(row.actual, row.expected);
}

// Only a reading that is a number and fits its column is shown.
TEST(PhoneTexts, ReadingsThatAreNoNumberOrDoNotFitShowNone) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    struct Row {
        double value;
        // The expected voltage text; the temperature text is derived from it in the loop.
        const char *volts;
    };
    // The limit applies to the rounded value: 99999.994 becomes 99999.99 and is shown, while
    // 99999.996 would become 100000.00 and gives "--". The negative side behaves alike.
    const Row rows[] = {
        {nan, "--"},
        {-nan, "--"},
        {inf, "--"},
        {-inf, "--"},
        {1e248, "--"},
        {1e300, "--"},
        {std::numeric_limits<double>::max(), "--"},
        {-std::numeric_limits<double>::max(), "--"},
        {100000, "--"},
        {-100000, "--"},
        {99999.996, "--"}, // rounds to 100000.00
        {-99999.996, "--"},
        {99999.99, "99999.99 V"},
        {-99999.99, "-99999.99 V"},
        {99999.994, "99999.99 V"},
        {12345.678, "12345.68 V"},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.value);
        EXPECT_EQ(formatVoltage(row.value), row.volts);
        const std::string celsius = formatTemperature(row.value);
        // Swaps the unit by dropping the last two characters, the space and the V: "99999.99 V"
        // keeps 8 of its 10 and gets the degree sign. The std::string around "--" makes this a
        // comparison of text, not of pointers.
        EXPECT_EQ(celsius, row.volts == std::string("--")
                               ? std::string("--")
                               : std::string(row.volts, std::strlen(row.volts) - 2) + " \u00b0C");
    }
}

// A comma-decimal locale in the C library (Qt sets it from the environment)
// leaves the readings with their decimal point.
TEST(PhoneTexts, ReadingsKeepTheirDecimalPointInACommaLocale) {
    // The locale is compiled into a folder of the test's own and found through LOCPATH, so the
    // machine need not have de_DE installed.
    vsttest::ScratchDir locales;
    ASSERT_TRUE(locales.valid());
    const std::string make =
        "localedef -i de_DE -f UTF-8 '" + locales.file("de_DE.UTF-8") + "' >/dev/null 2>&1";
    ASSERT_EQ(std::system(make.c_str()), 0) << "localedef needs the locales package";
    ::setenv("LOCPATH", locales.path().c_str(), 1);
    ASSERT_NE(std::setlocale(LC_NUMERIC, "de_DE.UTF-8"), nullptr);
    // Without a real comma locale the checks below would pass and prove nothing.
    ASSERT_STREQ(std::localeconv()->decimal_point, ",") << "the locale is not a comma locale";
    const std::string volts = formatVoltage(3.91);
    const std::string celsius = formatTemperature(-12.5);
    // A decimal comma would do more harm here than in the window: 3,900 would split into two CSV
    // fields and shift the columns after it. The default time point is the epoch, hence the 1970
    // time stamp.
    const std::string line = sensorCsvLine(std::chrono::system_clock::time_point{},
                                           SensorData{3.9, 4, 3.7, 25.5, 21, 30});
    // LC_NUMERIC holds for the whole process, so it goes back to C before the comparisons and
    // before later tests format numbers.
    std::setlocale(LC_NUMERIC, "C");
    ::unsetenv("LOCPATH");
    EXPECT_EQ(volts, "3.91 V");
    EXPECT_EQ(celsius, "-12.50 \u00b0C");
    EXPECT_EQ(line, "1970-01-01T00:00:00.000Z,3.900,4.000,3.700,25.50,21.00,30.00");
}

// A sample as a CSV line: the time to the millisecond in UTC, volts to three
// decimals and degrees to two; a missing or impossible reading is an empty
// field, never a zero.
TEST(SensorRecord, ALineASampleWithGapsForWhatIsNotThere) {
    using namespace std::chrono;
    // The seconds fall 38102 into their UTC day, which is 10:35:02; the added 123 milliseconds
    // give the .123.
    const system_clock::time_point noon =
        system_clock::time_point{seconds{1797935702}} + milliseconds{123};
    EXPECT_EQ(sensorCsvHeader(),
              "time,VBattMiddle_V,VBattMax_V,VBattMin_V,BattTemp_C,EnvTemp_C,VCXOTemp_C");
    EXPECT_EQ(isoUtcTime(noon), "2026-12-22T10:35:02.123Z");
    const struct {
        const char *name;
        // An empty optional stands for a failed read. It gives five commas, six empty fields, so
        // the line keeps the seven columns of the header. A true reading of 0 is still written, as
        // 0.00 in the last row.
        std::optional<SensorData> readings;
        const char *fields;
    } cases[] = {
        {"a sample", SensorData{3.9126, 4.1, 3.7049, 25.5, -12.345, 30},
         "3.913,4.100,3.705,25.50,-12.35,30.00"},
        {"a failed read", std::nullopt, ",,,,,"},
        {"no number and out of range", SensorData{NAN, INFINITY, 1e300, -1e6, 99999.99, 0},
         ",,,,99999.99,0.00"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(sensorCsvLine(noon, c.readings),
                  std::string("2026-12-22T10:35:02.123Z,") + c.fields);
    }
}

} // namespace
} // namespace vostrel
