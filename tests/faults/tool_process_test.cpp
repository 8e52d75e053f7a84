// The real vostreltool executable through a fault and its recovery, ended by
// SIGTERM as a desktop logout or kill ends it: exit code 0, the log complete,
// and the protocol trace stopped (which happens right before the port closes).
#include "emulated_phone.h"
#include "link/unique_fd.h"
#include "tests/support/child_process.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <optional>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace vostrel::e2e {
namespace {

using Clock = std::chrono::steady_clock;

struct ProcessRow {
    const char *name;
    std::vector<std::string> emulatorOptions;
    bool restartAfterDeath; // the emulator kills itself and is started again
    // Empty: SIGTERM once the tool has reconnected and polled. Otherwise SIGTERM
    // once the connect-time block read has failed, with its box open and the
    // worker waiting in its last hand-over; the log must then hold this line.
    const char *logLineBeforeSigterm;
};

void PrintTo(const ProcessRow &row, std::ostream *out) {
    *out << row.name;
}

const ProcessRow Rows[] = {
    {"UnplugAtPollPingThenReplug", {"--unplug-on", "ping:3", "--replug-after", "0.3"}, false, ""},
    {"KillAtSensorReadThenRestart", {"--die-on", "get-sensor-data:2"}, true, ""},
    {"GarbageAndUnplugAtPoll",
     {"--garbage", "24", "--seed", "3", "--unplug-on", "ping:4", "--replug-after", "0.3"},
     false,
     ""},
    {"SigtermWhileTheConnectReadBoxIsOpen",
     {"--die-on", "eelite-block-read:1"},
     false,
     "Eelite BlockId=67 read Error!!!\n"},
};

std::size_t countOf(const std::string &text, const std::string &what) {
    std::size_t count = 0;
    for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        ++count;
    return count;
}

// Two connections in the trace, and a sensor reading after the second.
bool reconnectedAndPolled(const std::string &trace) {
    const std::string entry = "ENTER_SERVICE_MODE reply";
    if (countOf(trace, entry) < 2)
        return false;
    return trace.find("GET_SENSOR_DATA reply", trace.rfind(entry)) != std::string::npos;
}

class ToolRun : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_FALSE(folder.path().empty());
        writeWholeFile(folder.file("vostreltool.ini"), "[Common]\n"
                                                       "ComNumber=2\n"
                                                       "BaudRate=57600\n"
                                                       "InitServiceModeDelay=2\n"
                                                       "SensorsUpdateDelay=1\n"
                                                       "WorkMode=1\n"
                                                       "[Debug]\n"
                                                       "DoTrace=YES\n");
        runtimeDir = folder.file("runtime");
        ASSERT_EQ(::mkdir(runtimeDir.c_str(), 0700), 0);
    }

    void TearDown() override {
        if (tool > 0) {
            ::kill(tool, SIGKILL);
            ::waitpid(tool, nullptr, 0);
        }
    }

    void startTool() {
        vsttest::ChildOptions child;
        child.argv = {VST_TOOL_PATH};
        child.workingDirectory = folder.path();
        child.set = {{"QT_QPA_PLATFORM", "offscreen"},
                     {"QT_QPA_PLATFORMTHEME", "generic"},
                     {"XDG_RUNTIME_DIR", runtimeDir},
                     {"ZDK95EG_PORTS", folder.file("tty%d")},
                     {"XDG_DATA_HOME", folder.file("data")}};
        const vst::UniqueFd devNull(::open("/dev/null", O_WRONLY | O_CLOEXEC));
        child.stderrFd = devNull.get();
        tool = vsttest::startChild(child);
        ASSERT_GE(tool, 0);
    }

    // The exit status, or none when it did not end within the hang guard.
    std::optional<int> waitTool(std::chrono::seconds limit) {
        const std::optional<int> status = vsttest::waitForChild(tool, limit);
        if (!status)
            return std::nullopt;
        tool = -1;
        return WIFEXITED(*status) ? WEXITSTATUS(*status) : 128 + WTERMSIG(*status);
    }

    TempFolder folder;
    std::string runtimeDir;
    pid_t tool = -1;
};

class ToolProcess : public ToolRun, public ::testing::WithParamInterface<ProcessRow> {};

// The log is readable while the program runs, and a kill that gives it no
// chance to close the file leaves every line written so far.
TEST_F(ToolRun, TheLogIsInTheFileWhileRunningAndAfterAKill) {
    EmulatedPhone phone(folder.path(), {});
    ASSERT_TRUE(phone.running()) << phone.error();
    startTool();
    const std::string logPath = folder.file("output.log");
    const auto deadline = Clock::now() + std::chrono::seconds(60);
    bool complete = false;
    while (!complete && Clock::now() < deadline) {
        complete = readWholeFile(logPath).find("Supported Mobiles:\n") != std::string::npos &&
                   readWholeFile(folder.file("trace.log")).find("GET_SENSOR_DATA reply") !=
                       std::string::npos;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ASSERT_TRUE(complete) << readWholeFile(logPath);
    ASSERT_EQ(::kill(tool, SIGKILL), 0);
    ASSERT_TRUE(waitTool(std::chrono::seconds(30)).has_value());
    const std::string log = readWholeFile(logPath);
    EXPECT_EQ(log.rfind("Using ComPort 2\nBaudRate 57600\n", 0), 0u) << log;
    EXPECT_NE(log.find("HWId: 4098, Talpa T120\n"), std::string::npos) << log;
    EXPECT_EQ(log.back(), '\n');
}

TEST_P(ToolProcess, RecoversAndEndsCleanlyOnSigterm) {
    const ProcessRow &row = GetParam();
    std::optional<EmulatedPhone> phone;
    phone.emplace(folder.path(), row.emulatorOptions);
    ASSERT_TRUE(phone->running()) << phone->error();
    startTool();

    const std::string tracePath = folder.file("trace.log");
    const std::string logPath = folder.file("output.log");
    const std::string logLine = row.logLineBeforeSigterm;
    const auto deadline = Clock::now() + std::chrono::seconds(60);
    bool recovered = false;
    // The log is written out at the end; the trace shows the failed read.
    while (!logLine.empty() && !recovered && Clock::now() < deadline) {
        const std::string trace = readWholeFile(tracePath);
        const std::size_t read = trace.find("EELITE_BLOCK_READ request");
        recovered =
            read != std::string::npos && trace.find("-- line hung up", read) != std::string::npos;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    // The hang-up in the trace was seen inside the read, which runs on the GUI
    // thread; the log line and the box follow it there, before that thread runs
    // any event loop again. A SIGTERM sent from now on is read by the box's own
    // loop, so it meets the box open with no need to wait for it.
    while (logLine.empty() && !recovered && Clock::now() < deadline) {
        if (row.restartAfterDeath && phone->hasEnded()) {
            EXPECT_EQ(phone->endSignal(), SIGKILL);
            phone.emplace(folder.path(), std::vector<std::string>{});
            ASSERT_TRUE(phone->running()) << phone->error();
        }
        recovered = reconnectedAndPolled(readWholeFile(tracePath));
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    ASSERT_TRUE(recovered) << readWholeFile(tracePath);
    // The fault really happened: the library saw the line go (and come back).
    const std::string trace = readWholeFile(tracePath);
    EXPECT_NE(trace.find("-- line hung up"), std::string::npos) << trace;
    if (logLine.empty()) {
        EXPECT_NE(trace.find("-- line reopened"), std::string::npos) << trace;
    }

    ASSERT_EQ(::kill(tool, SIGTERM), 0);
    const std::optional<int> status = waitTool(std::chrono::seconds(30));
    ASSERT_TRUE(status.has_value()) << "vostreltool did not end after SIGTERM";
    EXPECT_EQ(*status, 0);

    const std::string log = readWholeFile(folder.file("output.log"));
    EXPECT_EQ(log.rfind("Using ComPort 2\nBaudRate 57600\n", 0), 0u) << log;
    EXPECT_NE(log.find("Supported Mobiles:\n"), std::string::npos) << log;
    EXPECT_EQ(log.back(), '\n') << log;
    if (!logLine.empty()) {
        EXPECT_EQ(countOf(log, logLine), 1u) << log;
    }
    // The last line of the trace is its stop, written whole.
    const std::string finalTrace = readWholeFile(tracePath);
    ASSERT_FALSE(finalTrace.empty());
    EXPECT_EQ(finalTrace.back(), '\n');
    const std::size_t lastLine = finalTrace.rfind('\n', finalTrace.size() - 2);
    EXPECT_NE(finalTrace.find("-- trace stopped", lastLine == std::string::npos ? 0 : lastLine),
              std::string::npos)
        << finalTrace.substr(lastLine == std::string::npos ? 0 : lastLine);
    EXPECT_EQ(countOf(finalTrace, "-- trace stopped"), 1u);
    // SIGTERM is not Exit: the phone was not switched off.
    EXPECT_EQ(finalTrace.find("MOBILE_OFF request"), std::string::npos);
    if (row.restartAfterDeath || logLine.empty()) {
        EXPECT_EQ(phone->stop(), 0);
    } else {
        EXPECT_TRUE(phone->hasEnded());
        EXPECT_EQ(phone->endSignal(), SIGKILL);
    }
}

INSTANTIATE_TEST_SUITE_P(Rows, ToolProcess, ::testing::ValuesIn(Rows),
                         [](const auto &info) { return std::string(info.param.name); });

} // namespace
} // namespace vostrel::e2e
