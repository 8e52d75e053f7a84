// The calibration record's conversions: the scanning rules of a field's text,
// the carried word, the byte order, and the round trip through the fields.
#include "block/pucwas.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

namespace vostrel {
namespace {

// Tables of inputs and expected results drive the conversions between texts and a record in both
// directions. scanFieldWord turns one text into a word or into nothing, fieldTextsToRecord does it
// for ten texts at once, and recordToFieldTexts leads back from bytes to decimal text. The table
// test for records looks at them through recordWord, so the byte layout is pinned separately on
// raw bytes, and random records then join the two directions.
struct ScanCase {
    const char *name;
    std::string text;
    // nullopt stands for a text without a number, which is not the same as a number that comes to
    // 0: "65536" gives 0, "abc" gives nothing.
    std::optional<uint16_t> word;
};

// Numbers count modulo 65536: 70000 - 65536 = 4464, and -65535 + 65536 = 1. The scan ends after
// 255 characters, blanks and zeros included, so 250 zeros leave room for only five digits of
// 1234567, hence 12345. The 31-digit rows exceed 64 bits, so a conversion that stops at its type's
// maximum would fail them.
const ScanCase scanCases[] = {
    {"over 65535 wraps", "70000", 4464},
    {"65536 wraps to zero", "65536", 0},
    {"largest word", "65535", 65535},
    {"minus one is two's complement", "-1", 65535},
    {"minus 65535", "-65535", 1},
    {"minus 65536", "-65536", 0},
    {"minus zero", "-0", 0},
    {"plus sign", "+5", 5},
    {"leading blanks, trailing letters", "  12abc", 12},
    {"number ends at a blank", "1 2", 1},
    {"hex prefix is not read", "0x10", 0},
    {"leading zeros", "007", 7},
    {"zero", "0", 0},
    {"tab, line feed, vertical tab, form feed, carriage return", "\t\n\v\f\r42", 42},
    {"19 digits", "1234567890123456789", static_cast<uint16_t>(1234567890123456789ULL % 65536)},
    {"20 digits", "12345678901234567890", static_cast<uint16_t>(12345678901234567890ULL % 65536)},
    // 10^30 = 2^30 * 5^30; 2^30 is a multiple of 65536.
    {"31 digits", "1" + std::string(30, '0'), 0},
    {"31 digits plus one", "1" + std::string(29, '0') + "1", 1},
    // 10^25 is a multiple of 65536, so 10^25 - 1 is 65535 and its negative 1.
    {"long negative", "-" + std::string(25, '9'), 1},
    {"empty", "", std::nullopt},
    {"blanks only", "    ", std::nullopt},
    {"letters", "abc", std::nullopt},
    {"lone minus", "-", std::nullopt},
    {"minus, blank, digit", "- 5", std::nullopt},
    {"two signs", "+-5", std::nullopt},
    {"non-breaking space is no white space",
     "\xC2\xA0"
     "5",
     std::nullopt},
    {"255 blanks, then a digit", std::string(255, ' ') + "5", std::nullopt},
    {"254 blanks, then digits", std::string(254, ' ') + "56", 5},
    {"digits cut at 255 characters", std::string(250, '0') + "1234567", 12345},
};

TEST(ScanFieldWord, ReadsNumbersAsTheFieldsDo) {
    for (const ScanCase &c : scanCases) {
        SCOPED_TRACE(c.name);
        // Comparing the optionals checks presence and value together, so a 0 returned for an
        // unreadable text fails.
        EXPECT_EQ(scanFieldWord(c.text), c.word);
    }
}

// Takes at most as many values as FieldTexts has places, since the index is not checked. The
// tables pass ten.
FieldTexts texts(std::initializer_list<const char *> values) {
    FieldTexts result;
    int i = 0;
    for (const char *value : values)
        result[i++] = value;
    return result;
}

struct RecordCase {
    const char *name;
    FieldTexts fields;
    std::array<uint16_t, PucWasWordCount> words;
};

// The carried word starts at 0 and changes only at a field with a number. In the fourth row "abc"
// and "" give 0, then 5 is held through "x" and "-" until 7 replaces it, and the final -2 becomes
// 65534.
const RecordCase recordCases[] = {
    {"all numbers",
     texts({"1", "2", "3", "4", "5", "6", "7", "8", "9", "10"}),
     {1, 2, 3, 4, 5, 6, 7, 8, 9, 10}},
    {"empty field repeats the one before",
     texts({"0", "300", "", "4", "5", "6", "7", "8", "9", "10"}),
     {0, 300, 300, 4, 5, 6, 7, 8, 9, 10}},
    {"first field alone fills all",
     texts({"9", "", "", "", "", "", "", "", "", ""}),
     {9, 9, 9, 9, 9, 9, 9, 9, 9, 9}},
    {"first field without a number gives 0",
     texts({"abc", "", "5", "x", "-", "7", " ", "8", "+", "-2"}),
     {0, 0, 5, 5, 5, 7, 7, 8, 8, 65534}},
    {"carried word is the wrapped one",
     texts({"70000", "", "1", "", "", "", "", "", "", ""}),
     {4464, 4464, 1, 1, 1, 1, 1, 1, 1, 1}},
    {"all empty", texts({"", "", "", "", "", "", "", "", "", ""}), {}},
};

TEST(FieldTextsToRecord, CarriesTheWordOverFieldsWithoutANumber) {
    for (const RecordCase &c : recordCases) {
        SCOPED_TRACE(c.name);
        const PucWasRecord record = fieldTextsToRecord(c.fields);
        for (int i = 0; i < PucWasWordCount; ++i) {
            SCOPED_TRACE(i);
            EXPECT_EQ(recordWord(record, i), c.words[i]);
        }
    }
}

TEST(PucWasRecord, WordsAreLittleEndian) {
    PucWasRecord record{};
    record[0] = 0x00;
    record[1] = 0x01;
    record[18] = 0xFF;
    record[19] = 0xFF;
    // Word i lies in bytes 2i and 2i + 1, low byte first, so bytes 10 and 11 are word 5: 0x1170 =
    // 4464.
    record[10] = 0x70;
    record[11] = 0x11;
    const FieldTexts shown = recordToFieldTexts(record);
    EXPECT_EQ(shown[0], "256");
    EXPECT_EQ(shown[5], "4464");
    EXPECT_EQ(shown[9], "65535");
    EXPECT_EQ(shown[1], "0");

    PucWasRecord written{};
    setRecordWord(written, 3, 0xABCD);
    EXPECT_EQ(written[6], 0xCD);
    EXPECT_EQ(written[7], 0xAB);
    EXPECT_EQ(recordWord(written, 3), 0xABCD);
}

TEST(PucWasRecord, ArbitraryBytesSurviveFieldsAndBack) {
    // The fixed seed gives the same generator sequence on each run, so a failure can be repeated.
    std::mt19937 random(20261222);
    // The distribution is over int because the standard does not allow it a character-sized type,
    // which uint8_t is.
    std::uniform_int_distribution<int> byte(0, 255);
    for (int round = 0; round < 200; ++round) {
        PucWasRecord record;
        for (uint8_t &b : record)
            b = static_cast<uint8_t>(byte(random));
        const FieldTexts shown = recordToFieldTexts(record);
        for (const std::string &text : shown) {
            // An empty text would be read back as the word before it, so each word needs a text of
            // its own, even 0.
            ASSERT_FALSE(text.empty());
            EXPECT_TRUE(text == "0" || text[0] != '0') << text;
            EXPECT_LE(text.size(), 5u);
        }
        ASSERT_EQ(fieldTextsToRecord(shown), record);
    }
}

} // namespace
} // namespace vostrel
