// ReadIniSetting: the line rules of the lookup, and the conversion by type
// code, each run both on a value from the file and on the default text.
#include "settings/read_ini_setting.h"
#include "tests/support/scratch_dir.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <climits>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

namespace vostrel {
namespace {

using Bytes = std::vector<uint8_t>;

// The bytes are copied in the machine's own order, as the reader's caller would find them in an
// int32_t. The byte-by-byte comparison therefore holds on any byte order.
Bytes i32(int32_t value) {
    Bytes bytes(4);
    std::memcpy(bytes.data(), &value, 4);
    return bytes;
}
Bytes u8(uint8_t value) {
    return Bytes{value};
}
Bytes f64(double value) {
    Bytes bytes(8);
    std::memcpy(bytes.data(), &value, 8);
    return bytes;
}
// A stored text: its characters and the terminator, nothing more.
Bytes text(const std::string &value) {
    Bytes bytes(value.begin(), value.end());
    bytes.push_back(0);
    return bytes;
}

// A filler other than 0 makes a stray terminator or a zeroed tail show up as a changed byte.
constexpr uint8_t Untouched = 0xA5;
// Far more than the longest stored value, which takes 13 bytes, so a write past the expected end
// still lands inside the array and is seen.
constexpr std::size_t DestinationSize = 64;

struct ConversionCase {
    const char *value;
    const char *code;
    Bytes stored; // written from the start of the destination; the rest stays untouched
};

// GoogleTest finds this overload by the argument's type and uses it when it names a row in a
// failure, in place of a dump of the struct's bytes.
void PrintTo(const ConversionCase &row, std::ostream *out) {
    *out << '"' << row.value << "\" as " << row.code;
}

// An integer is read as decimal first and as hexadecimal only when that gives 0: "12abc" is 12,
// but "0abc" is 0xabc, and "COM2" is 12 because C is a hexadecimal digit and O ends the number.
// Values are clamped to 32 bits before a one-byte code takes the low byte: 300 gives 300 - 256 =
// 44, and 2147483648 becomes 0x7FFFFFFF and so 0xFF. A boolean is true for yes, on and true as
// whole words; "1", "Y" and "Yes " are false.
const ConversionCase ConversionCases[] = {
    // The worked examples.
    {"57600", "L", i32(57600)},
    {"0x10", "I", i32(16)},
    {"A", "I", i32(10)},
    {"COM2", "I", i32(12)},
    {"0", "I", i32(0)},
    {"12abc", "I", i32(12)},
    {"xyz", "I", i32(0)},
    {"-3", "I", i32(-3)},
    {"300", "C", u8(44)},
    {"yes", "BC", u8(1)},
    {"Yes", "BC", u8(1)},
    {"ON", "BC", u8(1)},
    {"true", "BC", u8(1)},
    {"No", "BC", u8(0)},
    {"1", "BC", u8(0)},
    {"Y", "BC", u8(0)},
    {"Yes ", "BC", u8(0)},
    {"2.5", "F", f64(2.5)},
    {"output.log", "S13", text("output.log")},
    {"diagnostics.log", "S13", text("diagnostics.")},
    // Booleans: width by the second letter.
    {"yes", "BI", i32(1)},
    {"TRUE", "BL", i32(1)},
    {"off", "BI", i32(0)},
    {"on", "B", u8(1)},
    {"on", "BX", u8(1)},
    {"yes!", "BC", u8(0)},
    {"", "BC", u8(0)},
    // Integers: blanks, signs, clamping, then hexadecimal.
    {"  42", "I", i32(42)},
    {"+7", "I", i32(7)},
    {" -12", "I", i32(-12)},
    {"12  ", "I", i32(12)},
    {"2147483647", "I", i32(INT32_MAX)},
    {"2147483648", "I", i32(INT32_MAX)},
    {"99999999999999999999", "L", i32(INT32_MAX)},
    {"-2147483648", "I", i32(INT32_MIN)},
    {"-2147483649", "I", i32(INT32_MIN)},
    {"0x7fffffff", "I", i32(INT32_MAX)},
    {"0xFFFFFFFF", "I", i32(INT32_MAX)},
    {"-0x80000001", "I", i32(INT32_MIN)},
    {"-0x10", "I", i32(-16)},
    {"  0X1f", "I", i32(31)},
    {"ff", "I", i32(255)},
    {"0x", "I", i32(0)},
    {"0xg", "I", i32(0)},
    {"00012", "I", i32(12)},
    {"0012abc", "L", i32(12)},
    {"0abc", "I", i32(0xabc)},
    {"- 5", "I", i32(0)},
    {"-", "I", i32(0)},
    {"", "I", i32(0)},
    // Any other letter: the low byte only.
    {"255", "C", u8(255)},
    {"256", "C", u8(0)},
    {"-1", "C", u8(255)},
    {"0x1FF", "X", u8(255)},
    {"A", "Z", u8(10)},
    {"2147483648", "W", u8(0xFF)},
    // Doubles.
    {"-1.5e2", "F", f64(-150.0)},
    {"  3.25xyz", "F", f64(3.25)},
    {".5", "F", f64(0.5)},
    {"5.", "F", f64(5.0)},
    {"1e", "F", f64(1.0)},
    {"+2E+1", "F", f64(20.0)},
    {"abc", "F", f64(0.0)},
    {"", "F", f64(0.0)},
    {"1e400", "F", f64(std::numeric_limits<double>::infinity())},
    // Texts: cut to capacity - 1, never written beyond it.
    {"abcdefghijkl", "S13", text("abcdefghijkl")},
    {"abcdefghijklm", "S13", text("abcdefghijkl")},
    {"v ; remark with more", "S13", text("v ; remark w")},
    {"  lead  ", "S13", text("  lead  ")},
    {"abc", "S1", text("")},
    {"abc", "S2", text("a")},
    {"", "S13", text("")},
    // Lower-case codes.
    {"out.log", "s13", text("out.log")},
    {"Yes", "bc", u8(1)},
    {"yes", "bi", i32(1)},
    {"0x10", "i", i32(16)},
    {"300", "c", u8(44)},
    {"2.5", "f", f64(2.5)},
    // A text code without a capacity stores nothing at all.
    {"abc", "S", {}},
    {"abc", "S0", {}},
    {"abc", "s", {}},
    {"abc", "Sx", {}},
};

class ConversionTest : public ::testing::TestWithParam<ConversionCase> {
  protected:
    // Checks the whole destination, not only the value: each byte after the stored ones must still
    // be the filler. A row with nothing stored thus demands that the call wrote nothing at all.
    void expectStored(const uint8_t *destination) const {
        const ConversionCase &row = GetParam();
        for (std::size_t i = 0; i < DestinationSize; ++i) {
            const uint8_t expected = i < row.stored.size() ? row.stored[i] : Untouched;
            // This assertion ends only the helper, not the test that called it, so the helper has
            // to stay the last step of each test.
            ASSERT_EQ(destination[i], expected) << "byte " << i;
        }
    }
};

TEST_P(ConversionTest, ValueFromFile) {
    const ConversionCase &row = GetParam();
    vsttest::ScratchDir dir;
    ASSERT_TRUE(dir.valid());
    // The value goes in exactly as it stands, blanks included, because the reader does not trim
    // it: the row "  lead  " depends on that.
    const std::string path =
        dir.write("settings.ini", std::string("[Main]\nValue=") + row.value + "\n");
    uint8_t destination[DestinationSize];
    std::memset(destination, Untouched, sizeof destination);
    // An empty value falls back to the default; make it one that converts
    // the same way, so the row still tests the conversion.
    ReadIniSetting(path.c_str(), "Main", "Value", row.value, destination, row.code);
    expectStored(destination);
}

// The file does not exist, so the same rows now arrive as the default text. Running one table both
// ways shows that a default is converted, cut and clamped just as a value from the file is.
TEST_P(ConversionTest, DefaultText) {
    const ConversionCase &row = GetParam();
    uint8_t destination[DestinationSize];
    std::memset(destination, Untouched, sizeof destination);
    ReadIniSetting("/nonexistent/vst/settings.ini", "Main", "Value", row.value, destination,
                   row.code);
    expectStored(destination);
}

// A parameterised test does not run until it is given its rows; this line runs both tests above
// once for each of them.
INSTANTIATE_TEST_SUITE_P(Codes, ConversionTest, ::testing::ValuesIn(ConversionCases));

// Lookup: a file, a section and key, and the text that ends up stored
// (through a wide text code, with "DEFAULT" as the default text).
struct LookupCase {
    // Also used as the test's name, so it may hold only letters, digits and underscores and must
    // not occur twice.
    const char *name;
    // A std::string and not a C string, because one row has a zero byte in the middle of its file.
    std::string file; // the settings file's bytes
    std::string section;
    std::string key;
    std::string expected;
};

// Prints the name alone, as some rows hold files of thousands of characters.
void PrintTo(const LookupCase &row, std::ostream *out) {
    *out << row.name;
}

// None of the files below contains this word, so finding it in the destination means that the
// lookup found no value.
const std::string Def = "DEFAULT";

std::vector<LookupCase> lookupCases() {
    // "Pad=" or "Key=" and 1019 characters make 4 + 1019 = 1023, a full piece, so whatever follows
    // starts the next piece and is read as a line of its own. With 1018 characters the line end
    // still fits in the same piece.
    const std::string x1019(1019, 'x');
    // Only the first section of the name is searched, and only its first line with the key counts:
    // an empty value there gives the default even if a later line has one. Names must match
    // exactly, blanks and case included. The row with a zero byte gives its length, 19, because a
    // plain literal would end at that byte.
    return {
        {"Plain", "[Common]\nKey=value\n", "Common", "Key", "value"},
        {"EmptyFile", "", "Common", "Key", Def},
        {"OnlyComments", ";[Common]\n#Key=value\n;Key=value\n", "Common", "Key", Def},
        {"BlankInsideBrackets", "[ Common]\nKey=value\n", "Common", "Key", Def},
        {"BlankBeforeClosingBracket", "[Common ]\nKey=value\n", "Common", "Key", Def},
        {"BlankBeforeEquals", "[Common]\nKey =value\n", "Common", "Key", Def},
        {"IndentedKey", "[Common]\n Key=value\n", "Common", "Key", Def},
        {"BlanksKeptInValue", "[Common]\nKey= value  \n", "Common", "Key", " value  "},
        {"KeyBeforeFirstHeader", "Key=value\n[Common]\nOther=1\n", "Common", "Key", Def},
        {"KeyInAnotherSection", "[Other]\nKey=value\n[Common]\nOther=1\n", "Common", "Key", Def},
        {"SectionTwiceSecondNotSearched", "[Common]\nA=1\n[Common]\nKey=value\n", "Common", "Key",
         Def},
        {"NextHeaderEndsSection", "[Common]\nA=1\n[Other]\nKey=value\n", "Common", "Key", Def},
        {"IndentedHeaderIsAKeyLine", "[Common]\n [Other]\nKey=value\n", "Common", "Key", "value"},
        {"FirstOccurrenceDecides", "[Common]\nKey=first\nKey=second\n", "Common", "Key", "first"},
        {"EmptyFirstOccurrenceGivesDefault", "[Common]\nKey=\nKey=second\n", "Common", "Key", Def},
        {"CommentsAndEmptyLinesInside", "[Common]\n;Key=c\n#Key=d\n\nKey=value\n", "Common", "Key",
         "value"},
        {"SemicolonAfterValue", "[Common]\nKey=value ; remark\n", "Common", "Key",
         "value ; remark"},
        {"HashInsideKey", "[Common]\nK#ey=value\n", "Common", "K#ey", "value"},
        {"ValueKeepsFurtherEquals", "[Common]\nKey=a=b==c\n", "Common", "Key", "a=b==c"},
        // The name and the key are the runs before "]" and "=", however short.
        {"OnlyBracketsNameTheEmptySection", "[]\nKey=value\n", "", "Key", "value"},
        {"ClosingBracketsAfterTheEmptyName", "[]]]\nKey=value\n", "", "Key", "value"},
        {"LineStartingWithEqualsHasTheEmptyKey", "[Common]\n=value\n", "Common", "", "value"},
        {"EmptyNameIsNotAnotherSection", "[]\nKey=value\n", "Common", "Key", Def},
        {"NameEndsAtFirstClosingBracket", "[Common]trailing]\nKey=value\n", "Common", "Key",
         "value"},
        {"UnclosedHeaderMatchesNothing", "[Common\nKey=value\n", "Common", "Key", Def},
        {"LineWithoutEqualsIsPassedOver", "[Common]\nKey\nKey=value\n", "Common", "Key", "value"},
        {"SectionCaseMatters", "[common]\nKey=value\n", "Common", "Key", Def},
        {"KeyCaseMatters", "[Common]\nkey=value\n", "Common", "Key", Def},
        {"CrLfLineEnds", "[Common]\r\nA=1\r\nKey=value\r\n", "Common", "Key", "value"},
        {"LoneCarriageReturnKept", "[Common]\nKey=a\rb\n", "Common", "Key", "a\rb"},
        {"LastLineWithoutLineEnd", "[Common]\nKey=last", "Common", "Key", "last"},
        {"EqualsAtEndOfFile", "[Common]\nKey=", "Common", "Key", Def},
        {"HeaderAtEndOfFileWithoutLineEnd", "[Common]", "Common", "Key", Def},
        {"EmbeddedNulEndsValue", std::string("[Common]\nKey=ab\0cd\n", 19), "Common", "Key", "ab"},
        // Pieces of 1023 characters, the line end included.
        {"ContinuationReadAsOwnLine", "[Common]\nPad=" + x1019 + "Key=value\n", "Common", "Key",
         "value"},
        {"ContinuationHeaderEndsSection", "[Common]\nPad=" + x1019 + "[Other]\nKey=value\n",
         "Common", "Key", Def},
        {"ContinuationCommentSkipped", "[Common]\nPad=" + x1019 + ";Key=bad\nKey=good\n", "Common",
         "Key", "good"},
        {"ValueEndsAtPieceEnd", "[Common]\nKey=" + x1019 + "tail\n", "Common", "Key", x1019},
        {"LongValueCut", "[Common]\nKey=" + std::string(3000, 'y') + "\n", "Common", "Key",
         std::string(1019, 'y')},
        {"PieceWithLineEndFits", "[Common]\nKey=" + std::string(1018, 'y') + "\nKey=second\n",
         "Common", "Key", std::string(1018, 'y')},
        {"CrLfCountsAsOneCharacter",
         "[Common]\r\nKey=" + std::string(1018, 'y') + "\r\n[Other]\r\n", "Common", "Key",
         std::string(1018, 'y')},
        {"OnlyLineEndLeftForNextPiece", "[Common]\nPad=" + x1019 + "\nKey=value\n", "Common", "Key",
         "value"},
    };
}

class LookupTest : public ::testing::TestWithParam<LookupCase> {};

TEST_P(LookupTest, StoresValueOrDefault) {
    const LookupCase &row = GetParam();
    vsttest::ScratchDir dir;
    ASSERT_TRUE(dir.valid());
    const std::string path = dir.write("settings.ini", row.file);
    // The buffer is larger than the capacity of 4096 in the code, and the longest value expected
    // is 1019 characters. A value cut in these rows was therefore cut by the line reading and not
    // by the text conversion.
    char destination[4096 + 8];
    // With the filler in place, the terminator that ends the comparison below has to come from the
    // call itself.
    std::memset(destination, Untouched, sizeof destination);
    ReadIniSetting(path.c_str(), row.section.c_str(), row.key.c_str(), Def.c_str(), destination,
                   "S4096");
    EXPECT_EQ(std::string(destination), row.expected);
    // The file is only read.
    EXPECT_EQ(dir.read("settings.ini"), row.file);
}

INSTANTIATE_TEST_SUITE_P(Lines, LookupTest, ::testing::ValuesIn(lookupCases()),
                         [](const ::testing::TestParamInfo<LookupCase> &info) {
                             // Names each test after its row instead of its index, so one case can
                             // be picked out with a filter and keeps its name when rows are added.
                             return std::string(info.param.name);
                         });

// Files that cannot be read give the default.
TEST(ReadIniSettingFile, UnopenableFilesGiveDefault) {
    vsttest::ScratchDir dir;
    ASSERT_TRUE(dir.valid());
    // A folder may be opened for reading on Linux and fails only when it is read, so it is a
    // different case from a missing file.
    std::filesystem::create_directory(dir.file("folder.ini"));
    // Neither a pipe without a writer nor an endless device may hold the reader.
    ASSERT_EQ(::mkfifo(dir.file("pipe.ini").c_str(), 0600), 0);
    // The link has an ordinary name and leads to an endless device, so a check of the name alone
    // would not be enough. A zero device has no line end to stop at.
    std::filesystem::create_symlink("/dev/zero", dir.file("zero.ini"));
    for (const std::string &path :
         {dir.file("missing.ini"), dir.file("folder.ini"), dir.file("no/such/dir.ini"),
          std::string(), dir.file("pipe.ini"), dir.file("zero.ini"), std::string("/dev/null")}) {
        SCOPED_TRACE(path);
        // Starting from -1 shows that the call stored something. The default "0x2A" reads as 0 in
        // decimal, then as 42 in hexadecimal.
        int32_t value = -1;
        ReadIniSetting(path.c_str(), "Common", "Key", "0x2A", &value, "I");
        EXPECT_EQ(value, 42);
    }
}

// No state survives a call: each one scans the file afresh from its start.
TEST(ReadIniSettingFile, CallsAreIndependent) {
    vsttest::ScratchDir dir;
    ASSERT_TRUE(dir.valid());
    // X stands in both sections with different values and Y only in the first, so an answer from
    // the wrong section can be told from the right one.
    const std::string path = dir.write("settings.ini", "[A]\nX=1\nY=2\n[B]\nX=3\n");
    struct Row {
        const char *section;
        const char *key;
        int32_t expected;
    };
    // The order goes backwards through the file: after X in [B], both keys of [A] lie before the
    // place where the last search ended. Y in [B] must give the default 9, not the 2 of [A], and
    // the last row repeats an earlier one after that miss.
    for (const Row &row : {Row{"B", "X", 3}, Row{"A", "Y", 2}, Row{"A", "X", 1}, Row{"B", "Y", 9},
                           Row{"A", "X", 1}}) {
        SCOPED_TRACE(std::string(row.section) + "/" + row.key);
        // No row expects 0, so a call that stored nothing would fail.
        int32_t value = 0;
        ReadIniSetting(path.c_str(), row.section, row.key, "9", &value, "I");
        EXPECT_EQ(value, row.expected);
    }
}

} // namespace
} // namespace vostrel
