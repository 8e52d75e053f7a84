// vostrel write-block stopped at each of its steps, by each way a process is
// ended: SIGINT, SIGTERM and SIGHUP end it in order, SIGKILL as it stands.
// The phone talks at 300 baud, so that each step lasts long enough to be hit,
// and its log says when a step's request has come. Every row ends with the
// phone holding its old block or the new one, or erased with both blocks
// saved and named; no erase follows a stop, and a stop before the erase ends
// the run with 128 + the signal. One that comes once the erase has gone out
// waits for the write and its read-back.
#include "emulated_phone.h"
#include "link/unique_fd.h"
#include "tests/support/child_process.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

namespace vostrel::e2e {
namespace {

using Clock = std::chrono::steady_clock;

const std::string OldData = "0100020003000400050006000700080009000a00";
const std::string NewData = "55aa55aa55aa55aa55aa55aa55aa55aa55aa55aa";
const std::string StoreText =
    "zdk-phone-emulator eelite store 1\nblock 67 version 3 data " + OldData + "\n";

std::string bytesOf(const std::string &hex) {
    std::string bytes;
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
        bytes += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
    return bytes;
}

// A step of write-block and the request of it the phone's log shows.
struct Step {
    const char *name;
    const char *request; // as the emulator logs its arrival
    int occurrence;      // of that request in the run
    bool afterErase;
    const char *neverSent; // a request that must not follow a stop here; null: none
};

const Step Steps[] = {
    // The phone's flash serial is the last question before the query.
    {"BeforeTheQuery", "rx GET_FLASH_SERIAL request", 1, false, "EELITE_BLOCK_INFO request"},
    {"AtTheReadOfThePhonesBlock", "rx EELITE_BLOCK_READ request", 1, false,
     "EELITE_BLOCK_ERASE request"},
    {"AtTheErase", "rx EELITE_BLOCK_ERASE request", 1, true, nullptr},
    {"AtTheWrite", "rx EELITE_BLOCK_WRITE request", 1, true, nullptr},
    {"AtTheReadBack", "rx EELITE_BLOCK_READ request", 2, true, nullptr},
};

const char *signalName(int signal) {
    switch (signal) {
    case SIGINT:
        return "Int";
    case SIGTERM:
        return "Term";
    case SIGHUP:
        return "Hup";
    default:
        return "Kill";
    }
}

std::size_t count(const std::string &text, const std::string &what) {
    std::size_t n = 0;
    for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        ++n;
    return n;
}

void PrintTo(const Step &step, std::ostream *out) {
    *out << step.name;
}

using MatrixRow = std::tuple<Step, int>;

// The test's folder: the phone's store with its old block, the new block to
// write, a lock folder.
class PhoneFolder : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_FALSE(folder.path().empty());
        writeWholeFile(folder.file("phone-store"), StoreText);
        writeWholeFile(folder.file("new.blk"), bytesOf(NewData));
        std::filesystem::create_directory(folder.file("locks"));
    }

    std::string backups() const { return folder.file("data/vostreltool/backups/0x12ab34"); }

    // The backups of one kind ("read", "write") holding data.
    int backupsOf(const std::string &kind, const std::string &data) const {
        int found = 0;
        std::error_code none;
        for (const auto &entry : std::filesystem::directory_iterator(backups(), none))
            if (entry.path().string().find("-" + kind + ".blk") != std::string::npos &&
                readWholeFile(entry.path().string()) == bytesOf(data))
                ++found;
        return found;
    }

    // vostrel with arguments in the folder (port 2 reaches the phone, the
    // trace in trace.log), its output in out.txt and err.txt.
    pid_t startVostrel(const std::vector<std::string> &arguments) {
        const vst::UniqueFd out(vsttest::openForAppend(folder.file("out.txt")));
        const vst::UniqueFd err(vsttest::openForAppend(folder.file("err.txt")));
        const vst::UniqueFd nothing(::open("/dev/null", O_RDONLY | O_CLOEXEC));
        vsttest::ChildOptions options;
        options.argv = {VST_VOSTREL_PATH, "--port", "2", "--trace", "trace.log"};
        options.argv.insert(options.argv.end(), arguments.begin(), arguments.end());
        options.set = {{"ZDK95EG_PORTS", folder.file("tty%d")},
                       {"ZDK95EG_LOCKDIR", folder.file("locks")},
                       {"XDG_DATA_HOME", folder.file("data")},
                       {"LC_ALL", "C"}};
        options.workingDirectory = folder.path();
        options.stdinFd = nothing.get();
        options.stdoutFd = out.get();
        options.stderrFd = err.get();
        return vsttest::startChild(options);
    }

    struct Signalled {
        bool reached = false;      // the request came while vostrel ran, and the signal went
        std::optional<int> status; // none: it did not end
    };
    // Sends signal to pid once the phone's log shows request for the nth
    // time (the phone then works on it, or its reply is on the wire), and
    // waits for the end.
    Signalled signalAt(pid_t pid, const std::string &request, int occurrence, int signal) {
        Signalled result;
        int early = 0;
        for (const auto guard = Clock::now() + std::chrono::seconds(90);
             !result.reached && Clock::now() < guard;
             std::this_thread::sleep_for(std::chrono::milliseconds(2))) {
            result.reached = count(readWholeFile(folder.file("emulator.log")), request) >=
                             static_cast<std::size_t>(occurrence);
            if (!result.reached && ::waitpid(pid, &early, WNOHANG) == pid) {
                result.status = early;
                return result;
            }
        }
        if (result.reached)
            ::kill(pid, signal);
        result.status = vsttest::waitForChild(pid, std::chrono::seconds(90));
        if (!result.status) {
            ::kill(pid, SIGKILL);
            vsttest::waitForChild(pid, std::chrono::seconds(10));
        }
        return result;
    }

    TempFolder folder;
};

class StopMatrix : public PhoneFolder, public ::testing::WithParamInterface<MatrixRow> {};

TEST_P(StopMatrix, ThePhoneHoldsAWholeBlockOrBothAreSaved) {
    const Step &step = std::get<0>(GetParam());
    const int signal = std::get<1>(GetParam());
    EmulatedPhone phone(folder.path(), {"--verbose"});
    ASSERT_TRUE(phone.running()) << phone.error();

    const pid_t pid = startVostrel({"write-block", "new.blk", "--baud", "300"});
    ASSERT_GT(pid, 0);
    const Signalled end = signalAt(pid, step.request, step.occurrence, signal);
    ASSERT_TRUE(end.reached) << "vostrel ended before the phone got " << step.request << ": "
                             << readWholeFile(folder.file("err.txt"));
    ASSERT_TRUE(end.status.has_value()) << "vostrel did not end";
    const int status = *end.status;
    phone.stop();

    const std::string said = readWholeFile(folder.file("err.txt"));
    const std::string trace = readWholeFile(folder.file("trace.log"));
    const std::string store = readWholeFile(phone.storePath());
    const bool holdsOld = store.find("data " + OldData) != std::string::npos;
    const bool holdsNew = store.find("data " + NewData) != std::string::npos;
    // The phone's erase leaves the block's bytes all 0xFF.
    const bool erased = store.find("data " + std::string(40, 'f')) != std::string::npos ||
                        store.find("block 67 ") == std::string::npos;
    SCOPED_TRACE(said);

    // Whatever the end, a whole block or both saved and named.
    const bool bothSaved = backupsOf("read", OldData) == 1 && backupsOf("write", NewData) == 1 &&
                           count(said, "vostrel: backup: " + backups() + "/") == 2;
    EXPECT_TRUE(holdsOld || holdsNew || (erased && bothSaved)) << store;
    if (step.neverSent != nullptr) {
        EXPECT_EQ(trace.find(step.neverSent), std::string::npos) << "sent after the stop";
    }

    if (signal == SIGKILL) {
        ASSERT_TRUE(WIFSIGNALED(status));
        // A kill as the erase reaches the phone may find it erased or, a
        // moment later, written; before, the phone's own block is untouched.
        if (!step.afterErase) {
            EXPECT_TRUE(holdsOld) << store;
        }
        return;
    }
    ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
    EXPECT_EQ(WEXITSTATUS(status), 128 + signal);
    EXPECT_TRUE(std::filesystem::is_empty(folder.file("locks"))) << "the port was closed";
    if (step.afterErase) {
        // The write went on to its end: the phone holds the new block.
        EXPECT_TRUE(holdsNew) << store;
        EXPECT_NE(said.find(std::string("stopped by SIG") +
                            (signal == SIGINT    ? "INT"
                             : signal == SIGTERM ? "TERM"
                                                 : "HUP") +
                            " after the erase had been sent; the write was finished first: block "
                            "67 written and read back"),
                  std::string::npos);
    } else {
        EXPECT_TRUE(holdsOld) << store;
        EXPECT_EQ(backupsOf("write", NewData), 0) << "nothing meant for the phone was kept";
    }
}

INSTANTIATE_TEST_SUITE_P(Rows, StopMatrix,
                         ::testing::Combine(::testing::ValuesIn(Steps),
                                            ::testing::Values(SIGINT, SIGTERM, SIGHUP, SIGKILL)),
                         [](const ::testing::TestParamInfo<MatrixRow> &info) {
                             return std::string(signalName(std::get<1>(info.param))) +
                                    std::get<0>(info.param).name;
                         });

// A step the phone never answers is cut short by a stop, not waited out
// until its timeout and then told as the step's failure (exit 5); nothing
// of it reaches standard output.
struct UnansweredRow {
    const char *name;
    const char *ignored; // the request the phone never answers
    const char *request; // as the emulator logs its arrival
    std::vector<std::string> arguments;
    const char *says; // on stderr; empty: nothing in particular
};

void PrintTo(const UnansweredRow &row, std::ostream *out) {
    *out << row.name;
}

const UnansweredRow UnansweredRows[] = {
    {"TheReadOfABlock",
     "eelite-block-read",
     "rx EELITE_BLOCK_READ request",
     {"read-block", "-"},
     "vostrel: stopped by SIGINT before block 67 was read: nothing was written"},
    {"TheQueryOfAWrite",
     "eelite-block-info",
     "rx EELITE_BLOCK_INFO request",
     {"write-block", "new.blk"},
     "vostrel: stopped by SIGINT before the erase: the phone's block 67 is as it was"},
    {"ASensorRead",
     "get-sensor-data",
     "rx GET_SENSOR_DATA request",
     {"sensors", "--count", "0"},
     ""},
};

class UnansweredStep : public PhoneFolder, public ::testing::WithParamInterface<UnansweredRow> {};

TEST_P(UnansweredStep, IsCutShortByAStop) {
    const UnansweredRow &row = GetParam();
    EmulatedPhone phone(folder.path(), {"--verbose", "--ignore", row.ignored});
    ASSERT_TRUE(phone.running()) << phone.error();
    const pid_t pid = startVostrel(row.arguments);
    ASSERT_GT(pid, 0);
    const Signalled end = signalAt(pid, row.request, 1, SIGINT);
    ASSERT_TRUE(end.reached) << readWholeFile(folder.file("err.txt"));
    ASSERT_TRUE(end.status.has_value() && WIFEXITED(*end.status));
    const int status = *end.status;
    const std::string said = readWholeFile(folder.file("err.txt"));
    EXPECT_EQ(WEXITSTATUS(status), 128 + SIGINT) << said;
    EXPECT_NE(said.find(row.says), std::string::npos) << said;
    EXPECT_EQ(readWholeFile(folder.file("out.txt")), "") << "nothing of a step cut short";
    const std::string trace = readWholeFile(folder.file("trace.log"));
    EXPECT_NE(trace.find(": cancelled"), std::string::npos) << trace;
    EXPECT_EQ(trace.find(": no reply within "), std::string::npos) << "waited out: " << trace;
    EXPECT_EQ(readWholeFile(phone.storePath()), StoreText) << "the phone's block is untouched";
}

INSTANTIATE_TEST_SUITE_P(Rows, UnansweredStep, ::testing::ValuesIn(UnansweredRows),
                         [](const ::testing::TestParamInfo<UnansweredRow> &info) {
                             return std::string(info.param.name);
                         });

} // namespace
} // namespace vostrel::e2e
