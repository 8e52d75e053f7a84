// The check of the display before Qt starts on it: DISPLAY's forms, and a
// server that listens or does not.
#include "app/display_check.h"
#include "link/unique_fd.h"
#include "tests/support/scratch_dir.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <sys/socket.h>
#include <sys/un.h>

namespace vostrel {
namespace {

// Tests the check of the display in three steps: the parsing of a DISPLAY string, the question
// whether a server listens behind a parsed name, and the choice, made from three environment
// variables, of what has to be checked. The socket test brings its own server in a scratch folder,
// so it needs no real X server. The last test works on the environment of the whole process and
// unsets the variables when its rows are done.
TEST(DisplayCheck, DisplayNamesParse) {
    struct Row {
        const char *display;
        bool valid;
        const char *host;
        int number;
    };
    const Row rows[] = {
        {":0", true, "", 0},
        {":99", true, "", 99},
        {":1.0", true, "", 1},
        {"unix:3", true, "unix", 3},
        {"host.example:12", true, "host.example", 12},
        {"[::1]:5", true, "[::1]", 5},
        {"", false, "", 0},
        {":", false, "", 0},
        {"0", false, "", 0},
        {":x", false, "", 0},
        {":1x", false, "", 0},
        {":-1", false, "", 0},
        {":70000", false, "", 0},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.display);
        const auto parsed = parseXDisplay(row.display);
        // Stops the test at the first wrong verdict, so parsed is never dereferenced below while
        // it is empty.
        ASSERT_EQ(parsed.has_value(), row.valid);
        if (row.valid) {
            EXPECT_EQ(parsed->host, row.host);
            EXPECT_EQ(parsed->number, row.number);
        }
    }
}

TEST(DisplayCheck, AListeningSocketAnswersAndNoneDoesNot) {
    vsttest::ScratchDir dir;
    ASSERT_TRUE(dir.valid());
    const std::string path = dir.file("X7");
    const vst::UniqueFd server(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    ASSERT_TRUE(server.valid());
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // The address was zeroed and one byte is held back, so sun_path ends in a null whatever the
    // length of the path.
    std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
    ASSERT_EQ(::bind(server.get(), reinterpret_cast<sockaddr *>(&address), sizeof address), 0);
    ASSERT_EQ(::listen(server.get(), 1), 0);

    // The server never accepts or writes, so a true answer cannot depend on a reply from it. An
    // empty host and "unix" must both lead to X7 in the given folder.
    std::string why;
    EXPECT_TRUE(xServerAnswers({"", 7}, why, dir.path())) << why;
    EXPECT_TRUE(xServerAnswers({"unix", 7}, why, dir.path())) << why;
    EXPECT_FALSE(xServerAnswers({"", 8}, why, dir.path()));
    EXPECT_NE(why.find(dir.file("X8")), std::string::npos) << why;
    // Nothing listens on this machine's port 6000 + 59123.
    EXPECT_FALSE(xServerAnswers({"127.0.0.1", 59123}, why));
    // The reason names the TCP port, not the display number: 6000 + 59123 = 65123.
    EXPECT_NE(why.find("127.0.0.1:65123"), std::string::npos) << why;
}

TEST(DisplayCheck, ThePlatformDecidesWhatIsChecked) {
    struct Row {
        const char *platform, *display, *wayland;
        bool usable;
        const char *says;
    };
    // The last row sets both displays: with xcb asked for, a Wayland display does not make up for
    // an X server that is silent.
    const Row rows[] = {
        {"offscreen", "", "", true, ""},
        {"", "", "wayland-0", true, ""},
        {"", "", "", false, "no display"},
        {"xcb", "", "", false, "no display"},
        {"", "nonsense", "", false, "names no X display"},
        {"", ":59123", "", false, "does not answer"},
        {"xcb", ":59123", "wayland-0", false, "does not answer"},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(std::string(row.platform) + "|" + row.display + "|" + row.wayland);
        ::setenv("QT_QPA_PLATFORM", row.platform, 1);
        ::setenv("DISPLAY", row.display, 1);
        ::setenv("WAYLAND_DISPLAY", row.wayland, 1);
        const DisplayCheck check = checkDisplay();
        EXPECT_EQ(check.usable, row.usable);
        // An empty says is found in any text, so the usable rows put no demand on why.
        EXPECT_NE(check.why.find(row.says), std::string::npos) << check.why;
    }
    ::unsetenv("QT_QPA_PLATFORM");
    ::unsetenv("DISPLAY");
    ::unsetenv("WAYLAND_DISPLAY");
}

} // namespace
} // namespace vostrel
