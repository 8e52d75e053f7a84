// The real vostreltool executable through a fault and its recovery, ended by
// SIGTERM as a desktop logout or kill ends it: exit code 0, the log complete,
// and the protocol trace stopped (which happens right before the port closes).
#include "emulated_phone.h"
#include "link/unique_fd.h"
#include "offscreen_tool.h"
#include "tests/support/child_process.h"

#include <gtest/gtest.h>

#include <chrono>
#include <clocale>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <optional>
#include <regex>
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
        vsttest::ChildOptions child = vsttest::offscreenTool(folder, runtimeDir);
        child.set.insert(child.set.end(), extraEnvironment.begin(), extraEnvironment.end());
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
    // Set for the tool on top of the above.
    std::vector<std::pair<std::string, std::string>> extraEnvironment;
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

std::vector<std::string> linesOf(const std::string &text) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    for (std::size_t end = text.find('\n'); end != std::string::npos;
         start = end + 1, end = text.find('\n', start))
        lines.push_back(text.substr(start, end - start));
    return lines;
}

bool hasReadings(const std::string &line) {
    return line.find(",,,,,,") == std::string::npos && line.back() != ',';
}

// The sensor record of a real run, under a comma-decimal locale, read back
// after a kill that gives the tool no chance to close it: the header, then
// one whole line a tick in the shared columns with decimal points, empty
// fields for the ticks before the phone and for a failed read and the lost
// link, never a zero.
TEST_F(ToolRun, TheSensorRecordIsCompleteAfterAKillAndKeepsItsDecimalPoint) {
    const std::string locales = folder.file("locales");
    ASSERT_EQ(::mkdir(locales.c_str(), 0700), 0);
    const std::string make =
        "localedef -i de_DE -f UTF-8 '" + locales + "/de_DE.UTF-8' >/dev/null 2>&1";
    ASSERT_EQ(std::system(make.c_str()), 0) << "localedef needs the locales package";
    ::setenv("LOCPATH", locales.c_str(), 1);
    const bool comma = std::setlocale(LC_NUMERIC, "de_DE.UTF-8") != nullptr &&
                       std::string(std::localeconv()->decimal_point) == ",";
    std::setlocale(LC_NUMERIC, "C");
    ::unsetenv("LOCPATH");
    ASSERT_TRUE(comma) << "the locale made is no comma locale";
    extraEnvironment = {{"LOCPATH", locales}, {"LANG", "de_DE.UTF-8"}, {"LC_ALL", "de_DE.UTF-8"}};
    writeWholeFile(folder.file("vostreltool.ini"),
                   readWholeFile(folder.file("vostreltool.ini")) + "SensorLog=sensors.csv\n");

    // The fourth sensor read finds the cable pulled: that read fails, the
    // next ping loses the link, and the phone is back half a second later.
    EmulatedPhone phone(folder.path(),
                        {"--unplug-on", "get-sensor-data:4", "--replug-after", "0.5"});
    ASSERT_TRUE(phone.running()) << phone.error();
    startTool();
    const std::string recordPath = folder.file("sensors.csv");
    const auto deadline = Clock::now() + std::chrono::seconds(90);
    bool recorded = false;
    while (!recorded && Clock::now() < deadline) {
        // Readings, then lines without (the failed read, the lost link),
        // then readings again.
        int stretches = 0, readingsAfterLoss = 0;
        bool before = false;
        for (const std::string &line : linesOf(readWholeFile(recordPath))) {
            const bool reads = line.rfind("time,", 0) != 0 && hasReadings(line);
            stretches += reads != before ? 1 : 0;
            before = reads;
            readingsAfterLoss += reads && stretches >= 3 ? 1 : 0;
        }
        recorded = readingsAfterLoss >= 3;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    ASSERT_TRUE(recorded) << readWholeFile(recordPath);
    ASSERT_EQ(::kill(tool, SIGKILL), 0);
    ASSERT_TRUE(waitTool(std::chrono::seconds(30)).has_value());

    const std::string text = readWholeFile(recordPath);
    ASSERT_FALSE(text.empty());
    EXPECT_EQ(text.back(), '\n') << "the last line is whole";
    const std::vector<std::string> lines = linesOf(text);
    ASSERT_GE(lines.size(), 8u);
    EXPECT_EQ(lines[0], "time,VBattMiddle_V,VBattMax_V,VBattMin_V,BattTemp_C,EnvTemp_C,VCXOTemp_C");
    const std::regex line(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z)"
                          R"((,(-?\d+\.\d{3})?){3}(,(-?\d+\.\d\d)?){3})");
    std::size_t withReadings = 0, without = 0;
    for (std::size_t i = 1; i < lines.size(); ++i) {
        SCOPED_TRACE(lines[i]);
        EXPECT_TRUE(std::regex_match(lines[i], line));
        if (i > 1) {
            EXPECT_GT(lines[i].substr(0, 24), lines[i - 1].substr(0, 24)) << "one line a tick";
        }
        EXPECT_EQ(lines[i].find(",0.000"), std::string::npos) << "no zero stands in";
        (hasReadings(lines[i]) ? withReadings : without) += 1;
    }
    EXPECT_EQ(lines[1].substr(24), ",,,,,,") << "the first tick comes before the phone";
    EXPECT_GE(without, 3u) << "before the phone, the failed read and the lost link";
    // Every sensor reply in the trace has its line (but one the kill came
    // between), and every line with readings a reply.
    const std::size_t replies =
        countOf(readWholeFile(folder.file("trace.log")), "GET_SENSOR_DATA reply");
    EXPECT_LE(withReadings, replies);
    EXPECT_GE(withReadings + 1, replies);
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

// SIGTERM while the window's own thread (or its worker, identifying the phone)
// waits in a library call for a reply that never comes: the call is cut short
// at once rather than waited out, the window ends with exit code 0, and what
// was stopped is told as a stop, not as the step's failure.
struct CutRow {
    const char *name;
    const char *ignored; // the request the phone never answers
    const char *request; // as the trace shows it going out
    const char *cancelled;
    const char *logLine; // must be in the log; empty: nothing more
    const char *never;   // must not be in the log
};

const CutRow CutRows[] = {
    {"TheConnectTimeRead", "eelite-block-read", "EELITE_BLOCK_READ request",
     "-- WReadEeliteBlock: cancelled",
     "Eelite block transfer stopped: the program is ending; the phone's block 67 is as it was\n",
     "Eelite BlockId=67 read Error!!!"},
    {"ASensorReadOfAPollingTick", "get-sensor-data", "GET_SENSOR_DATA request",
     "-- WGetSensorData: cancelled", "", "stopped"},
    {"TheIdentityAfterThePing", "get-mobile-information", "GET_MOBILE_INFORMATION request",
     "-- WGetMobileInformation: cancelled", "", "read Error"},
};

TEST_F(ToolRun, ASigtermCutsTheLibraryCallUnderWayShort) {
    for (const CutRow &row : CutRows) {
        SCOPED_TRACE(row.name);
        std::filesystem::remove(folder.file("trace.log"));
        EmulatedPhone phone(folder.path(), {"--ignore", row.ignored});
        ASSERT_TRUE(phone.running()) << phone.error();
        startTool();
        const std::string tracePath = folder.file("trace.log");
        bool asked = false;
        for (const auto guard = Clock::now() + std::chrono::seconds(60);
             !asked && Clock::now() < guard;
             std::this_thread::sleep_for(std::chrono::milliseconds(2)))
            asked = readWholeFile(tracePath).find(row.request) != std::string::npos;
        ASSERT_TRUE(asked) << readWholeFile(tracePath);
        ASSERT_EQ(::kill(tool, SIGTERM), 0);
        const std::optional<int> status = waitTool(std::chrono::seconds(30));
        ASSERT_TRUE(status.has_value()) << "vostreltool did not end after SIGTERM";
        EXPECT_EQ(*status, 0);
        const std::string trace = readWholeFile(tracePath);
        EXPECT_NE(trace.find(row.cancelled), std::string::npos) << trace;
        EXPECT_EQ(trace.find(": no reply within "), std::string::npos) << "waited out: " << trace;
        const std::string log = readWholeFile(folder.file("output.log"));
        EXPECT_NE(log.find(row.logLine), std::string::npos) << log;
        EXPECT_EQ(log.find(row.never), std::string::npos) << log;
        EXPECT_EQ(countOf(trace, "-- trace stopped"), 1u);
    }
}

} // namespace
} // namespace vostrel::e2e
