// The eight settings: keys, sections, defaults and codes in reading order, and
// what a settings file (or its absence) leaves in each.
#include "settings/settings.h"
#include "tests/support/scratch_dir.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vostrel {
namespace {

// One expected row of a settings table. The field is a pointer to a member of Settings and takes
// number, bool and text members alike, so a row states both the texts and the member they must
// fill.
struct TableRow {
    const char *key, *section, *defaultText, *code;
    SettingField field;
};

// Compares position by position, so the order of the rows is part of what is checked. The count
// comes from the caller: the table must hold at least that many rows, and rows beyond it are not
// looked at.
void expectTable(const SettingEntry *table, const TableRow *expected, int count) {
    for (int i = 0; i < count; ++i) {
        // Without the key in the trace a failure would show two texts but not the row they belong
        // to.
        SCOPED_TRACE(expected[i].key);
        EXPECT_STREQ(table[i].key, expected[i].key);
        EXPECT_STREQ(table[i].section, expected[i].section);
        EXPECT_STREQ(table[i].defaultText, expected[i].defaultText);
        EXPECT_STREQ(table[i].typeCode, expected[i].code);
        // Two rows with correct texts but exchanged members would pass the string comparisons
        // above; this is the check that catches them.
        EXPECT_TRUE(table[i].field == expected[i].field) << "the row fills another setting";
    }
}

TEST(SettingsTable, KeysSectionsDefaultsAndCodesInReadingOrder) {
    // The array takes its size from SettingCount. One row too many does not compile; one too few
    // leaves null pointers at the end, which EXPECT_STREQ holds unequal to any text.
    const TableRow expected[SettingCount] = {
        {"ComNumber", "Common", "1", "I", &Settings::ComNumber},
        {"BaudRate", "Common", "57600", "L", &Settings::BaudRate},
        {"InitServiceModeDelay", "Common", "10", "I", &Settings::InitServiceModeDelay},
        {"SensorsUpdateDelay", "Common", "5", "I", &Settings::SensorsUpdateDelay},
        {"WorkMode", "Common", "1", "I", &Settings::WorkMode},
        {"DoTrace", "Debug", "No", "BC", &Settings::DoTrace},
        {"TraceFile", "Debug", "trace.log", "S13", &Settings::TraceFile},
        {"LogFile", "Debug", "output.log", "S13", &Settings::LogFile},
    };
    expectTable(SettingsTable, expected, SettingCount);
}

// A value read fresh each time: a file read before leaves nothing behind.
TEST(SettingsTable, EachReadStartsFromTheDefaults) {
    vsttest::ScratchDir dir;
    ASSERT_TRUE(dir.valid());
    // This file changes one value in each of two sections, so a value carried over into the next
    // read would show as 4 or run.log.
    const Settings first = readSettings(
        dir.write("first.ini", "[Common]\nComNumber=4\n[Debug]\nLogFile=run.log\n").c_str());
    EXPECT_EQ(first.ComNumber, 4);
    // Nothing has written none.ini in this fresh folder, so the result must be the defaults 1 and
    // output.log, not what first.ini gave.
    const Settings second = readSettings(dir.file("none.ini").c_str());
    EXPECT_EQ(second.ComNumber, 1);
    EXPECT_EQ(second.LogFile, "output.log");
}

// One settings file and the eight values it must give. Rows are filled by position, so a new
// member needs a value at the same place in each row.
struct SettingsCase {
    const char *name;
    const char *file; // nullptr: no settings file
    int32_t comNumber, baudRate, initServiceModeDelay, sensorsUpdateDelay, workMode;
    bool doTrace;
    const char *traceFile, *logFile;
};

// GoogleTest finds this overload through the namespace of the type and prints the row's name in
// messages instead of its raw bytes.
void PrintTo(const SettingsCase &row, std::ostream *out) {
    *out << row.name;
}

// Worked values: "COM2" gives 12, since C is a hexadecimal digit and O ends the number; 0x2580 is
// 9600; "two" has no leading digit and gives 0, not the default 1. A key under the wrong section
// counts as absent. File names under code S13 keep twelve characters, so diagnostics.log becomes
// "diagnostics.".
const SettingsCase SettingsCases[] = {
    {"NoFile", nullptr, 1, 57600, 10, 5, 1, false, "trace.log", "output.log"},
    {"EmptyFile", "", 1, 57600, 10, 5, 1, false, "trace.log", "output.log"},
    {"AllEight",
     "[Common]\nComNumber=3\nBaudRate=115200\nInitServiceModeDelay=20\nSensorsUpdateDelay=2\n"
     "WorkMode=3\n[Debug]\nDoTrace=on\nTraceFile=proto.txt\nLogFile=run.log\n",
     3, 115200, 20, 2, 3, true, "proto.txt", "run.log"},
    {"KeysInWrongSection", "[Debug]\nComNumber=3\n[Common]\nDoTrace=yes\nLogFile=x.log\n", 1, 57600,
     10, 5, 1, false, "trace.log", "output.log"},
    {"NamesCutToTwelve", "[Debug]\nTraceFile=a-very-long-trace.log\nLogFile=diagnostics.log\n", 1,
     57600, 10, 5, 1, false, "a-very-long-", "diagnostics."},
    {"HexAndJunk", "[Common]\nComNumber=COM2\nBaudRate=0x2580\nWorkMode=two\n", 12, 9600, 10, 5, 0,
     false, "trace.log", "output.log"},
    {"TraceWordsAreExact", "[Debug]\nDoTrace=1\n", 1, 57600, 10, 5, 1, false, "trace.log",
     "output.log"},
    {"TraceInMixedCase", "[Debug]\r\nDoTrace=tRUe\r\n", 1, 57600, 10, 5, 1, true, "trace.log",
     "output.log"},
};

class SettingsTest : public ::testing::TestWithParam<SettingsCase> {};

TEST_P(SettingsTest, ReadsEachOrDefault) {
    const SettingsCase &row = GetParam();
    vsttest::ScratchDir dir;
    ASSERT_TRUE(dir.valid());
    // An absent file and an empty one are separate cases: for a null text the path is handed over
    // without a file being written there.
    const std::string path =
        row.file != nullptr ? dir.write("vostreltool.ini", row.file) : dir.file("vostreltool.ini");
    const Settings settings = readSettings(path.c_str());
    EXPECT_EQ(settings.ComNumber, row.comNumber);
    EXPECT_EQ(settings.BaudRate, row.baudRate);
    EXPECT_EQ(settings.InitServiceModeDelay, row.initServiceModeDelay);
    EXPECT_EQ(settings.SensorsUpdateDelay, row.sensorsUpdateDelay);
    EXPECT_EQ(settings.WorkMode, row.workMode);
    EXPECT_EQ(settings.DoTrace, row.doTrace);
    EXPECT_EQ(settings.TraceFile, row.traceFile);
    EXPECT_EQ(settings.LogFile, row.logFile);
}

// The row's name becomes part of the test's name, so names must be unique and made of letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(Files, SettingsTest, ::testing::ValuesIn(SettingsCases),
                         [](const ::testing::TestParamInfo<SettingsCase> &info) {
                             return std::string(info.param.name);
                         });

// The settings beyond the eight: read after them, by the same reader.
TEST(SettingsTable, ExtraSettingsForVerifyAndBackups) {
    const TableRow expected[ExtraSettingCount] = {
        {"VerifyWrite", "Common", "Yes", "BC", &Settings::VerifyWrite},
        {"Enabled", "Backup", "Yes", "BC", &Settings::BackupEnabled},
        {"Folder", "Backup", "", "S1024", &Settings::BackupFolder},
        {"SensorLog", "Debug", "", "S256", &Settings::SensorLog},
        {"Database", "Records", "", "S1024", &Settings::RecordsDatabase},
    };
    expectTable(ExtraSettingsTable, expected, ExtraSettingCount);
    vsttest::ScratchDir dir;
    ASSERT_TRUE(dir.valid());
    // "Folder=" and 1015 characters make a line of 1022, just under the 1023 the reader takes at a
    // time, so the value must come back whole.
    const std::string folder(1015, 'f');
    const Settings read = readSettings(
        dir.write("vostreltool.ini", "[Common]\nVerifyWrite=no\n[Backup]\nEnabled=Off\n"
                                     "Folder=" +
                                         folder +
                                         "\n[Debug]\nSensorLog=sensors.csv\n[Records]\r\n"
                                         "Database=postgresql://bench@db.shop.lan/calibration\r\n")
            .c_str());
    // Both defaults are Yes, so false here can only come from the file. "no" and "Off" also show
    // that the words for off are taken in more than one spelling.
    EXPECT_FALSE(read.VerifyWrite);
    EXPECT_FALSE(read.BackupEnabled);
    EXPECT_EQ(read.BackupFolder, folder);
    EXPECT_EQ(read.SensorLog, "sensors.csv");
    EXPECT_EQ(read.RecordsDatabase, "postgresql://bench@db.shop.lan/calibration")
        << "a CR LF line end is no part of the value";
    const Settings none = readSettings(dir.file("none.ini").c_str());
    EXPECT_TRUE(none.VerifyWrite);
    EXPECT_TRUE(none.BackupEnabled);
    EXPECT_EQ(none.BackupFolder, "");
    EXPECT_EQ(none.SensorLog, "") << "no record unless one is named";
    EXPECT_EQ(none.RecordsDatabase, "") << "no shop database unless one is named";
}

// The sensor record is a file in the current folder too, and never the log
// or the trace; a refused name keeps no record rather than another file.
TEST(FileSettings, ASensorRecordOutsideTheFolderOrOnTheLogIsRefused) {
    struct Row {
        const char *log, *trace, *record;
        const char *kept;
        std::vector<std::string> why;
    };
    // Log and trace fall back to another name when refused; the record falls back to the empty
    // name, so its message ends differently from theirs.
    const std::string none = "; using no sensor record\n";
    const Row rows[] = {
        {"output.log", "trace.log", "", "", {}},
        {"output.log", "trace.log", "sensors.csv", "sensors.csv", {}},
        {"output.log",
         "trace.log",
         "../sensors.csv",
         "",
         {"SensorLog=../sensors.csv refused: only a file in the current folder is allowed" + none}},
        {"output.log",
         "trace.log",
         "output.log",
         "",
         {"SensorLog=output.log refused: it is the log's own name" + none}},
        {"run.log",
         "proto.txt",
         "proto.txt",
         "",
         {"SensorLog=proto.txt refused: it is the trace's name" + none}},
        // The trace gave way to its default; the record may not take that.
        {"output.log",
         "/tmp/t",
         "trace.log",
         "",
         {"TraceFile=/tmp/t refused: only a file in the current folder is allowed; using "
          "trace.log\n",
          "SensorLog=trace.log refused: it is the trace's name" + none}},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.record);
        // The names are set directly instead of being read from a file, so readSettings and its
        // cut to a length play no part here.
        Settings settings;
        settings.LogFile = row.log;
        settings.TraceFile = row.trace;
        settings.SensorLog = row.record;
        // The call changes the settings it is given, so it has to come before the look at the kept
        // name. It returns one message for each refused name, the trace's before the record's.
        EXPECT_EQ(keepFileSettingsInTheFolder(settings), row.why);
        EXPECT_EQ(settings.SensorLog, row.kept);
    }
}

// Log and trace stay in the current folder and apart from each other.
TEST(FileSettings, NamesOutsideTheFolderOrTheSameForBothGiveWay) {
    // The names as set, the names that must remain, and one message for each that gave way, the
    // log's first.
    struct Row {
        const char *log, *trace;
        const char *keptLog, *keptTrace;
        std::vector<std::string> why;
    };
    const std::string outside = " refused: only a file in the current folder is allowed; using ";
    // The log's name is settled before the trace's. With same.log for both, the log keeps it and
    // the trace takes trace.log; with trace.log for both, that default is taken too, so the trace
    // goes to trace2.log.
    const Row rows[] = {
        {"output.log", "trace.log", "output.log", "trace.log", {}},
        {"run.log", "proto.txt", "run.log", "proto.txt", {}},
        {"../victim/v",
         "trace.log",
         "output.log",
         "trace.log",
         {"LogFile=../victim/v" + outside + "output.log\n"}},
        {"/tmp/x",
         "/etc/passwd",
         "output.log",
         "trace.log",
         {"LogFile=/tmp/x" + outside + "output.log\n",
          "TraceFile=/etc/passwd" + outside + "trace.log\n"}},
        {"same.log",
         "same.log",
         "same.log",
         "trace.log",
         {"TraceFile=same.log refused: it is the log's own name; using trace.log\n"}},
        {"trace.log",
         "trace.log",
         "trace.log",
         "trace2.log",
         {"TraceFile=trace.log refused: it is the log's own name; using trace2.log\n"}},
        {"..", "a/", "..", "trace.log", {"TraceFile=a/" + outside + "trace.log\n"}},
    };
    for (const Row &row : rows) {
        // Several rows share a log or a trace name, so the trace shows the pair.
        SCOPED_TRACE(std::string(row.log) + " " + row.trace);
        Settings settings;
        settings.LogFile = row.log;
        settings.TraceFile = row.trace;
        EXPECT_EQ(keepFileSettingsInTheFolder(settings), row.why);
        EXPECT_EQ(settings.LogFile, row.keptLog);
        EXPECT_EQ(settings.TraceFile, row.keptTrace);
    }
}

} // namespace
} // namespace vostrel
