// The session bus of test programs: a private bus ends with nothing left, one that cannot start
// says why, and every test program has D-Bus off, whatever bus its caller had.
#include "link/unique_fd.h"
#include "tests/support/child_process.h"
#include "tests/support/scratch_dir.h"
#include "tests/support/session_bus.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <optional>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

extern char **environ;

namespace {

using Clock = std::chrono::steady_clock;
// Only guards against a hang.
constexpr std::chrono::seconds Guard(60);

TEST(PrivateSessionBus, EndsWithNothingLeft) {
    vsttest::ScratchDir folder;
    ASSERT_TRUE(folder.valid());
    vsttest::PrivateSessionBus bus(folder.path());
    ASSERT_TRUE(bus.running()) << bus.error();
    EXPECT_EQ(bus.address().rfind("unix:path=" + folder.file("bus"), 0), 0u) << bus.address();

    // A client on the bus until the bus goes (a monitor, so the bus does not
    // list it among its clients; the desktop tests see the tool there).
    const vst::UniqueFd devNull(::open("/dev/null", O_RDWR | O_CLOEXEC));
    vsttest::ChildOptions monitor;
    monitor.argv = {"/usr/bin/dbus-monitor", "--address", bus.address()};
    monitor.stdoutFd = devNull.get();
    monitor.stderrFd = devNull.get();
    const pid_t client = vsttest::startChild(monitor);
    ASSERT_GT(client, 0);
    EXPECT_TRUE(bus.clients().empty()) << "a client before any connected";

    const pid_t daemon = bus.pid();
    EXPECT_TRUE(bus.stop()) << "the daemon did not end on SIGTERM";
    EXPECT_FALSE(bus.running());
    EXPECT_TRUE(bus.clients().empty());
    EXPECT_TRUE(::kill(daemon, 0) == -1 && errno == ESRCH) << "the daemon still runs";
    // Its client sees the bus gone and ends by itself.
    const std::optional<int> ended = vsttest::waitForChild(client, Guard);
    EXPECT_TRUE(ended.has_value()) << "dbus-monitor outlived its bus by " << Guard.count() << " s";
    if (!ended) {
        ::kill(client, SIGKILL);
        ::waitpid(client, nullptr, 0);
    }
}

TEST(PrivateSessionBus, ThatCannotListenSaysWhy) {
    vsttest::ScratchDir folder;
    ASSERT_TRUE(folder.valid());
    vsttest::PrivateSessionBus bus(folder.file("no-such-folder"));
    EXPECT_FALSE(bus.running());
    EXPECT_TRUE(bus.address().empty());
    EXPECT_NE(bus.error().find("dbus-daemon ended at start"), std::string::npos) << bus.error();
    EXPECT_TRUE(bus.stop());
}

// The accessibility bus answers at the address it gives and ends with all
// it started: the launcher and its bus daemon. (The registry, started by
// that daemon, needs an X display: the desktop tests see it ended too.)
TEST(AccessibilityBus, AnswersAndEndsWithNothingLeft) {
    vsttest::ScratchDir folder;
    ASSERT_TRUE(folder.valid());
    vsttest::PrivateSessionBus session(folder.path());
    ASSERT_TRUE(session.running()) << session.error();
    ASSERT_EQ(::mkdir(folder.file("runtime").c_str(), 0700), 0);
    vsttest::AccessibilityBus bus(session.address(), folder.file("runtime"), ":99");
    ASSERT_TRUE(bus.running()) << bus.error();
    EXPECT_EQ(bus.address().rfind("unix:path=" + folder.file("runtime") + "/at-spi/", 0), 0u)
        << bus.address();
    const std::string ask = "dbus-send --bus='" + bus.address() +
                            "' --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus "
                            "org.freedesktop.DBus.ListNames >/dev/null 2>&1";
    EXPECT_EQ(std::system(ask.c_str()), 0) << "nothing answers at " << bus.address();

    const pid_t group = bus.pid();
    EXPECT_TRUE(bus.stop()) << "the launcher did not end on SIGTERM";
    EXPECT_FALSE(bus.running());
    // What the launcher started is reaped by others, a moment later.
    bool gone = false;
    for (const auto deadline = Clock::now() + Guard; !gone && Clock::now() < deadline;) {
        gone = ::kill(-group, 0) == -1 && errno == ESRCH;
        if (!gone)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_TRUE(gone) << "part of the launcher's group outlived it by " << Guard.count() << " s";
    EXPECT_TRUE(session.stop());
}

TEST(AccessibilityBus, WithoutASessionBusSaysWhy) {
    vsttest::ScratchDir folder;
    ASSERT_TRUE(folder.valid());
    vsttest::AccessibilityBus bus(vsttest::closedSessionBusAddress(folder.path()), folder.path(),
                                  ":99");
    EXPECT_FALSE(bus.running());
    EXPECT_TRUE(bus.address().empty());
    EXPECT_NE(bus.error().find("at-spi-bus-launcher ended before"), std::string::npos)
        << bus.error();
    EXPECT_TRUE(bus.stop());
}

// What print_test_environment says when started with the given changes to
// this process's environment (an empty value: the variable removed).
std::vector<std::string>
childEnvironment(const std::vector<std::pair<std::string, std::string>> &changes) {
    vsttest::ScratchDir folder;
    std::vector<std::string> environment;
    for (char **entry = environ; *entry != nullptr; ++entry) {
        const std::string text = *entry;
        const bool changed = std::any_of(changes.begin(), changes.end(), [&](const auto &change) {
            return text.rfind(change.first + "=", 0) == 0;
        });
        if (!changed)
            environment.push_back(text);
    }
    for (const auto &[name, value] : changes)
        if (!value.empty())
            environment.push_back(name + "=" + value);
    const vst::UniqueFd out(
        ::open(folder.file("out").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600));
    vsttest::ChildOptions child;
    child.argv = {VST_PRINT_TEST_ENVIRONMENT};
    child.environment = environment;
    child.stdoutFd = out.get();
    const pid_t pid = vsttest::startChild(child);
    const std::optional<int> status = vsttest::waitForChild(pid, Guard);
    if (!status) {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, nullptr, 0);
        ADD_FAILURE() << "print_test_environment did not end within " << Guard.count() << " s";
        return {};
    }
    EXPECT_EQ(*status, 0);
    std::istringstream text(folder.read("out"));
    std::vector<std::string> lines;
    for (std::string line; std::getline(text, line);)
        lines.push_back(line);
    return lines;
}

std::string folderOf(const std::string &address) {
    const std::string path = address.substr(address.find('=') + 1);
    return path.substr(0, path.rfind('/'));
}

TEST(OwnTestEnvironment, ReplacesTheCallersBusAndRemovesItsFoldersAtTheEnd) {
    vsttest::ScratchDir folder;
    ASSERT_TRUE(folder.valid());
    vsttest::PrivateSessionBus live(folder.path());
    ASSERT_TRUE(live.running()) << live.error();
    const std::vector<std::string> said =
        childEnvironment({{"DBUS_SESSION_BUS_ADDRESS", live.address()}, {"ZDK95EG_LOCKDIR", ""}});
    ASSERT_EQ(said.size(), 3u);
    EXPECT_NE(said[0], live.address()) << "the caller's live bus reached the test program";
    EXPECT_EQ(said[0].rfind("unix:path=", 0), 0u) << said[0];
    EXPECT_EQ(said[1], "private") << "the closed bus's folder " << folderOf(said[0]);
    EXPECT_FALSE(std::filesystem::exists(folderOf(said[0]))) << "left behind: " << said[0];
    EXPECT_NE(said[2].find("/vst-locks."), std::string::npos) << said[2];
    EXPECT_FALSE(std::filesystem::exists(said[2])) << "left behind: " << said[2];
}

TEST(OwnTestEnvironment, KeepsALockFolderTheCallerNames) {
    vsttest::ScratchDir folder;
    ASSERT_TRUE(folder.valid());
    const std::vector<std::string> said = childEnvironment({{"ZDK95EG_LOCKDIR", folder.path()}});
    ASSERT_EQ(said.size(), 3u);
    EXPECT_EQ(said[2], folder.path());
    EXPECT_TRUE(std::filesystem::is_directory(folder.path()));
}

} // namespace
