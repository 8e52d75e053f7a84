// What the reader leaves out without a word, told beside it: over-long lines
// (their rest read as lines of their own) and text values longer than their
// setting may be.
#include "settings/read_ini_setting.h"
#include "settings/settings.h"
#include "settings/settings_limits.h"
#include "tests/support/scratch_dir.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <string>
#include <vector>

namespace vostrel {
namespace {

struct LimitRow {
    const char *name;
    std::string text;
    // The exact number of notes, so that a note too many fails as well as a missing one.
    std::size_t notes;
    // Parts of the notes' text.
    std::vector<std::string> says;
};

// "/srv/" has 5 characters, and 5 + 1219 = 1224. With "Folder=" in front the line has 7 + 1224 =
// 1231, and of the 1023 taken at a time 1023 - 7 = 1016 are left for the value.
const std::string Folder1224 = "/srv/" + std::string(1219, 'f');

// The comment row fills a piece with ';' and 1022 characters, so the 14 of "VerifyWrite=No" start
// the next one: 1023 + 14 = 1037. A line of exactly 1023 gives no note, as only its line end is
// left over, and one character more gives one. The name limits work the same way: 12 characters
// pass, 20 are told.
const LimitRow limitRows[] = {
    {"nothing over any limit",
     "[Common]\nComNumber=2\n[Debug]\nTraceFile=trace.log\nLogFile=output.log\n",
     0,
     {}},
    {"a comment whose rest becomes a setting",
     "[Common]\n;" + std::string(1022, 'x') + "VerifyWrite=No\n",
     1,
     {"settings.ini line 2 has 1037 characters, more than the 1023 the settings reader takes at "
      "a time; the rest of this comment is read as settings of its own: \"VerifyWrite=No\""}},
    {"a folder of 1224 characters",
     "[Backup]\nFolder=" + Folder1224 + "\n",
     1,
     {"line 2 has 1231 characters", "[Backup] Folder has a value of 1224 characters, cut to its "
                                    "first 1016, and the rest is read as a line of its own"}},
    {"a key before any section",
     "Folder=" + std::string(1100, 'a') + "\n",
     1,
     {": Folder has a value of 1100 characters, cut to its first 1016"}},
    {"a header line",
     "[" + std::string(1100, 's') + "]\n",
     1,
     {"the rest of this section header is read as a line of its own"}},
    {"a line of exactly 1023 characters and its end",
     "[Backup]\nFolder=" + std::string(1016, 'f') + "\n",
     0,
     {}},
    {"the same with CR LF", "[Backup]\r\nFolder=" + std::string(1016, 'f') + "\r\n", 0, {}},
    {"one character more",
     "[Backup]\r\nFolder=" + std::string(1017, 'f') + "\r\n",
     1,
     {"line 2 has 1024 characters", "cut to its first 1016"}},
    {"a trace name longer than 12",
     "[Debug]\nTraceFile=trace-of-the-day.log\n",
     1,
     {"[Debug] TraceFile has 20 characters, more than the 12 it may have: only \"trace-of-the\" is "
      "used"}},
    {"a log name of exactly 12", "[Debug]\nLogFile=123456789.lo\n", 0, {}},
    {"a sensor record name longer than 255",
     "[Debug]\nSensorLog=" + std::string(300, 'r') + "\n",
     1,
     {"[Debug] SensorLog has 300 characters, more than the 255 it may have"}},
    {"control bytes shown escaped",
     "[Common]\n;" + std::string(1022, 'x') + "\x1b[2J\n",
     1,
     {"settings of its own: \"\\x1b[2J\""}},
};

TEST(SettingsLimits, OverLongLinesAndValuesAreTold) {
    vsttest::ScratchDir dir;
    ASSERT_TRUE(dir.valid());
    for (const LimitRow &row : limitRows) {
        SCOPED_TRACE(row.name);
        const std::string file = dir.write("settings.ini", row.text);
        const std::vector<std::string> notes = settingsCutByTheReader(file.c_str());
        // Ends the test at the first wrong count, and shows the first note if there is one to
        // show.
        ASSERT_EQ(notes.size(), row.notes) << (notes.empty() ? std::string("no note") : notes[0]);
        std::string all;
        for (const std::string &note : notes) {
            EXPECT_EQ(note.back(), '\n');
            // The first line end must also be the last character, so each note is exactly one
            // line, even where it quotes text from the file.
            EXPECT_EQ(note.find('\n'), note.size() - 1) << "one line a note";
            all += note;
        }
        // The parts are looked for in all notes joined together, so a row does not fix which note
        // says what.
        for (const std::string &part : row.says)
            EXPECT_NE(all.find(part), std::string::npos) << part << "\nin " << all;
    }
}

// The hazard the first note is about: the reader really takes the rest of
// the comment as a setting.
TEST(SettingsLimits, TheRestOfALongCommentIsReadAsASetting) {
    vsttest::ScratchDir dir;
    ASSERT_TRUE(dir.valid());
    const std::string file =
        dir.write("settings.ini", "[Common]\n;" + std::string(1022, 'x') + "VerifyWrite=No\n");
    // No other line of the file names VerifyWrite, and the rest of the comment still falls under
    // [Common], where the reader looks for it.
    EXPECT_FALSE(readSettings(file.c_str()).VerifyWrite);
    // The same file gives exactly one note, so what the reader does and what the user is told are
    // checked on the same bytes.
    EXPECT_EQ(settingsCutByTheReader(file.c_str()).size(), 1u);
}

TEST(SettingsLimits, NothingForAFileThatCannotBeRead) {
    vsttest::ScratchDir dir;
    ASSERT_TRUE(dir.valid());
    EXPECT_TRUE(settingsCutByTheReader(dir.file("missing.ini").c_str()).empty());
    EXPECT_TRUE(settingsCutByTheReader(dir.path().c_str()).empty()) << "a folder";
    // Opening a pipe for reading normally waits until someone opens it for writing, and nobody
    // does here. A plain open would hang the test instead of failing it.
    ASSERT_EQ(::mkfifo(dir.file("fifo.ini").c_str(), 0600), 0);
    EXPECT_TRUE(settingsCutByTheReader(dir.file("fifo.ini").c_str()).empty()) << "never waited on";
}

} // namespace
} // namespace vostrel
