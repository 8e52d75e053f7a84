// The user's ports.conf for a port chosen in the window: where it is, what it
// holds for the chosen port and the ports before it, device paths it cannot
// hold, and a save that keeps the old file and can be undone.
#include "ports/ports_conf.h"
#include "tests/support/scoped_env.h"
#include "tests/support/scratch_dir.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <map>

namespace vostrel {
namespace {

namespace fs = std::filesystem;

struct PathCase {
    const char *name;
    // An empty optional means the variable is not set at all, which is a different case from one
    // set to an empty text.
    std::optional<std::string> config, home;
    std::optional<std::string> path;
};

// A base folder counts only when it is absolute: "cfg" is passed over for HOME, and with an empty
// XDG_CONFIG_HOME and the relative "home" there is no path left. A final slash on either folder
// must not be doubled in the result.
const PathCase PathCases[] = {
    {"XDG_CONFIG_HOME", "/cfg", "/home/u", "/cfg/zdk95eg/ports.conf"},
    {"with a final slash", "/cfg/", "/home/u", "/cfg/zdk95eg/ports.conf"},
    {"relative: HOME instead", "cfg", "/home/u", "/home/u/.config/zdk95eg/ports.conf"},
    {"unset: HOME instead", std::nullopt, "/home/u/", "/home/u/.config/zdk95eg/ports.conf"},
    {"neither", std::nullopt, std::nullopt, std::nullopt},
    {"HOME relative", "", "home", std::nullopt},
};

TEST(PortsConf, TheUsersFileIsWhereTheLibraryLooksFirst) {
    for (const PathCase &c : PathCases) {
        SCOPED_TRACE(c.name);
        // Both variables are set for one pass of the loop only, and both in every pass, so the
        // machine's own environment cannot decide a row.
        vsttest::ScopedEnv config("XDG_CONFIG_HOME", c.config);
        vsttest::ScopedEnv home("HOME", c.home);
        EXPECT_EQ(userPortsConfPath(), c.path);
    }
}

struct EntryCase {
    const char *device;
    bool fits;
};

// A blank or a '#' inside a path is fine, but a '#' after a blank would start a remark, and a
// blank at the end would be lost on reading. A '%' is refused wherever it stands, even last as in
// "/dev/usb-100%". Line ends would split or change the entry, and a path must be absolute.
const EntryCase EntryCases[] = {
    {"/dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A1B2C3-if00-port0", true},
    {"/dev/odd#name", true},
    {"/dev/with blank", true},
    {"", false},
    {"dev/ttyUSB0", false},
    {"/dev/ttyUSB%d", false},
    {"/dev/usb-100%", false},
    {"/dev/two\nlines", false},
    {"/dev/cr\r", false},
    {"/dev/ttyUSB0 ", false},
    {"/dev/odd #name", false},
};

TEST(PortsConf, OnlyAPathThatReadsBackAsItselfIsAnEntry) {
    for (const EntryCase &c : EntryCases) {
        SCOPED_TRACE(c.device);
        // The function returns the fault, so an empty result is what says that the path fits.
        EXPECT_EQ(!portsConfEntryFault(c.device).has_value(), c.fits);
    }
    EXPECT_EQ(portsConfEntryFault("/dev/ttyUSB%d"),
              "the device path /dev/ttyUSB%d holds a '%', which ports.conf reads as a pattern");
}

// The test keeps its own copy of the heading, so a change to the wording in the program has to be
// made here too. %1 is where the port number goes.
const std::string Header = "# Written by Vostrel Sensors Tool (Phone > Port...): port %1 is the "
                           "device chosen there.\n# The file this one replaced, if any, is kept "
                           "as ports.conf.old.\n";

// Works on a copy, so Header keeps its %1 for the next call; the 2 is the length of that mark.
std::string header(int port) {
    std::string text = Header;
    text.replace(text.find("%1"), 2, std::to_string(port));
    return text;
}

TEST(PortsConf, TheChosenDeviceAtItsPortTheOthersAsTheyWere) {
    const std::map<int, std::string> now{{1, "/dev/ttyS0"}, {2, "/dev/ttyUSB0"}};
    // Ports 1 and 2 reach a device and port 3 reaches none. The refusal for port 4 below rests on
    // that gap.
    const auto reached = [&now](int port) -> std::optional<std::string> {
        const auto found = now.find(port);
        return found != now.end() ? std::optional<std::string>(found->second) : std::nullopt;
    };
    const std::string chosen = "/dev/serial/by-id/usb-Bench-if00-port0";

    // For port 1 nothing comes before the chosen device, and the file ends with it: the present
    // device of port 2 is not carried over.
    EXPECT_EQ(portsConfForChoice(1, chosen, reached).text, header(1) + chosen + "\n");
    // An entry's place among the entries is its port number, so a choice for port 3 has to write
    // ports 1 and 2 first, each with the device it reaches now.
    EXPECT_EQ(portsConfForChoice(3, chosen, reached).text,
              header(3) + "/dev/ttyS0   # port 1, as it was\n/dev/ttyUSB0   # port 2, as it was\n" +
                  chosen + "\n");

    // The first two rows stand just outside the range 1 to 64. The third fails on the device
    // although its port is good. The last fails because port 3 reaches nothing: with no line for
    // it, the chosen device would become port 3 instead of 4.
    const struct {
        int comNumber;
        std::string device;
        std::string why;
    } refused[] = {
        {0, chosen, "ComNumber=0 names no port ports.conf can list (1 to 64)"},
        {65, chosen, "ComNumber=65 names no port ports.conf can list (1 to 64)"},
        {1, "/dev/tty%d",
         "the device path /dev/tty%d holds a '%', which ports.conf reads as a "
         "pattern"},
        {4, chosen,
         "port 4 (ComNumber) comes after port 3, whose device the library cannot name, so "
         "ports.conf cannot keep the ports before it as they are: set ComNumber=1 and choose "
         "again"},
    };
    for (const auto &row : refused) {
        SCOPED_TRACE(row.why);
        const PortsConfText text = portsConfForChoice(row.comNumber, row.device, reached);
        EXPECT_FALSE(text.text);
        EXPECT_EQ(text.why, row.why);
    }
    // Port 2 needs the device of port 1, and without a mapping there is none to write.
    EXPECT_FALSE(portsConfForChoice(2, chosen, nullptr).text) << "no mapping known at all";
}

class PortsConfSaving : public ::testing::Test {
  protected:
    // A failed assertion in SetUp keeps the test body from running, so no test writes to a
    // directory that was not made. Each test gets a fixture, and so a directory, of its own.
    void SetUp() override { ASSERT_TRUE(dir.valid()); }
    vsttest::ScratchDir dir{"vst-ports-conf"};
};

TEST_F(PortsConfSaving, ANewFileInAFolderMadeForIt) {
    // Neither config nor zdk95eg exists yet, so the save has to make both levels.
    const std::string path = dir.file("config/zdk95eg/ports.conf");
    const PortsConfSave saved = savePortsConf(path, "/dev/ttyUSB0\n");
    ASSERT_TRUE(saved.ok) << saved.why;
    EXPECT_FALSE(saved.existed);
    EXPECT_EQ(dir.read("config/zdk95eg/ports.conf"), "/dev/ttyUSB0\n");
    EXPECT_FALSE(fs::exists(path + ".old"));

    std::string why;
    // Undoing goes by what the save recorded: no file existed, so the new one is removed instead
    // of an old one being put back.
    EXPECT_TRUE(restorePortsConf(path, saved, why)) << why;
    EXPECT_FALSE(fs::exists(path)) << "undone: no file, as before";
}

TEST_F(PortsConfSaving, TheOldFileIsKeptAndCanBePutBack) {
    const std::string path = dir.write("ports.conf", "# the red cable\n/dev/ttyS1\n");
    const PortsConfSave saved = savePortsConf(path, "/dev/ttyUSB0\n");
    ASSERT_TRUE(saved.ok) << saved.why;
    EXPECT_TRUE(saved.existed);
    EXPECT_EQ(dir.read("ports.conf"), "/dev/ttyUSB0\n");
    EXPECT_EQ(dir.read("ports.conf.old"), "# the red cable\n/dev/ttyS1\n");

    std::string why;
    EXPECT_TRUE(restorePortsConf(path, saved, why)) << why;
    EXPECT_EQ(dir.read("ports.conf"), "# the red cable\n/dev/ttyS1\n");

    // The same text again: nothing to keep.
    fs::remove(path + ".old");
    // The file already holds this text after the restore. Saving it again must succeed without
    // making a copy, which would otherwise overwrite an older, more useful ports.conf.old; the
    // remove above makes a new copy visible.
    ASSERT_TRUE(savePortsConf(path, "# the red cable\n/dev/ttyS1\n").ok);
    EXPECT_FALSE(fs::exists(path + ".old"));
}

TEST_F(PortsConfSaving, FailuresSayWhyAndLeaveTheFileAsItWas) {
    // A folder at the file's name: it cannot be read, nothing is written.
    fs::create_directories(dir.file("folder/ports.conf"));
    PortsConfSave saved = savePortsConf(dir.file("folder/ports.conf"), "/dev/ttyUSB0\n");
    EXPECT_FALSE(saved.ok);
    // rfind with position 0 asks whether the text starts this way. The system's own reason follows
    // and is left open.
    EXPECT_EQ(saved.why.rfind(dir.file("folder/ports.conf") + " cannot be read: ", 0), 0u)
        << saved.why;

    // A file where its folder should be.
    dir.write("blocked", "x");
    // "blocked" is a plain file, so no folder can be made below it; the save must fail and leave
    // its one byte alone.
    saved = savePortsConf(dir.file("blocked/zdk95eg/ports.conf"), "/dev/ttyUSB0\n");
    EXPECT_FALSE(saved.ok);
    EXPECT_NE(saved.why.find("cannot be written: its folder"), std::string::npos) << saved.why;
    EXPECT_EQ(dir.read("blocked"), "x");

    // A folder that may not be written, for a user the mode holds off.
    if (::geteuid() != 0) {
        // Root is not held back by mode bits, so this part would fail for it. Mode 0500 allows
        // reading and entering the folder but not creating or renaming anything in it.
        fs::create_directories(dir.file("locked"));
        const std::string path = dir.write("locked/ports.conf", "/dev/ttyS1\n");
        ::chmod(dir.file("locked").c_str(), 0500);
        saved = savePortsConf(path, "/dev/ttyUSB0\n");
        ::chmod(dir.file("locked").c_str(), 0700);
        // The folder's mode is put back before anything is checked, so the file can be read and
        // the scratch directory emptied whatever the outcome.
        EXPECT_FALSE(saved.ok);
        EXPECT_EQ(dir.read("locked/ports.conf"), "/dev/ttyS1\n");
    }

    // A failed save has nothing to undo.
    std::string why;
    // A default PortsConfSave stands for a save that did not happen. Restoring from it reports
    // success and must not remove what is at the path, although no earlier file was recorded
    // either.
    EXPECT_TRUE(restorePortsConf(dir.file("folder/ports.conf"), PortsConfSave{}, why));
    EXPECT_TRUE(fs::is_directory(dir.file("folder/ports.conf")));
}

} // namespace
} // namespace vostrel
