// The phone core as a program without a window would use it: a session bound
// to the test library, the connect sequence with an observer of its own, read,
// write and poll, and each failed step named with the record left as it was.
// The program links no Qt, and none is loaded while it runs.
#include "link/dynamic_library.h"
#include "phone/block_transfer.h"
#include "phone/connect_sequence.h"
#include "phone/phone_poll.h"
#include "phone/phone_session.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <link.h>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace vostrel {
namespace {

PucWasRecord bytesFrom(uint8_t first) {
    PucWasRecord record{};
    for (std::size_t i = 0; i < record.size(); ++i)
        record[i] = static_cast<uint8_t>(first + i);
    return record;
}

class PhoneCore : public ::testing::Test {
  protected:
    void SetUp() override {
        char pattern[] = "/tmp/vst-phone-core.XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        folder_ = pattern;
        ::setenv("ZDKTEST_CALL_LOG", (folder_ + "/calls").c_str(), 1);
        ::setenv("ZDKTEST_PHONE", "present", 1);
        ::unsetenv("ZDKTEST_FAIL");
        ::unsetenv("ZDKTEST_BLOCK_SIZE");
        ASSERT_TRUE(library_.loadPath(TEST_ZDK_COMPLETE)) << library_.error();
        ASSERT_EQ(bindEntryPoints(session.Zdk,
                                  [this](const char *name) { return library_.symbol(name); }),
                  nullptr);
        session.PortHandle = session.Zdk.WComOpen(0, 57600);
        ASSERT_EQ(session.PortHandle, 7);
        session.LogLine = [this](const char *line) { logged.push_back(line); };
    }
    void TearDown() override {
        std::remove((folder_ + "/calls").c_str());
        ::rmdir(folder_.c_str());
    }

    std::vector<std::string> calls() const {
        std::ifstream in(folder_ + "/calls");
        std::vector<std::string> lines;
        for (std::string line; std::getline(in, line);)
            lines.push_back(line);
        return lines;
    }
    bool called(const std::string &line) const {
        for (const std::string &l : calls())
            if (l == line)
                return true;
        return false;
    }

    PhoneSession session;
    std::vector<std::string> logged;

  private:
    DynamicLibrary library_;
    std::string folder_;
};

// What a front end without a window sees of the connect sequence.
class RecordingObserver final : public ConnectObserver {
  public:
    void connecting() override { events.push_back("connecting"); }
    void progressStep() override { events.push_back("step"); }
    void readingInfo() override { events.push_back("reading info"); }
    void identified() override { events.push_back("identified"); }
    std::vector<std::string> events;
};

TEST_F(PhoneCore, ConnectsReadsWritesAndPollsWithoutAWindow) {
    RecordingObserver observer;
    session.InitThreadActive.store(1);
    const ConnectOutcome outcome =
        runConnectSequence(session, observer, {[] { return false; }, [](int) {}, {}});
    EXPECT_EQ(outcome, ConnectOutcome::Identified);
    EXPECT_EQ(observer.events,
              (std::vector<std::string>{"connecting", "reading info", "identified"}));
    EXPECT_EQ(session.MobileConnected.load(), 1);
    EXPECT_EQ(session.InitThreadActive.load(), 0);
    EXPECT_EQ(session.Identity.flashSerial, "0x12ab34");
    EXPECT_EQ(session.Identity.productName, "Test Phone");

    ASSERT_EQ(readPhoneBlock(session), TransferStep::Done);
    EXPECT_EQ(session.PucWas, bytesFrom(1));
    EXPECT_EQ(session.EeliteBlockVersion, 1);

    const PucWasRecord written = bytesFrom(100);
    ASSERT_EQ(writePhoneBlock(session, [&] { return written; }), TransferStep::Done);
    EXPECT_TRUE(called("WDeleteEeliteDataBlock 7 67"));
    EXPECT_TRUE(called("WWriteEeliteBlock 7 67 20 1"));
    session.PucWas = {};
    ASSERT_EQ(readPhoneBlock(session), TransferStep::Done);
    EXPECT_EQ(session.PucWas, written) << "the phone holds what was written";

    const PollResult poll = pollPhone(session);
    EXPECT_TRUE(poll.answered);
    EXPECT_DOUBLE_EQ(poll.readings.VBattMiddle, 3.9);
    EXPECT_DOUBLE_EQ(poll.readings.EnvTemp, 21.25);
    EXPECT_TRUE(logged.empty());
}

TEST_F(PhoneCore, AFailedStepIsNamedAndLeavesTheRecord) {
    struct Row {
        const char *name;
        const char *failing;   // ZDKTEST_FAIL
        const char *blockSize; // ZDKTEST_BLOCK_SIZE
        bool write;
        TransferStep step;
    };
    const Row rows[] = {
        {"read: query", "WGiveEeliteBlockVersionAndSize", "20", false, TransferStep::Query},
        {"read: size", "", "21", false, TransferStep::Size},
        {"read: read", "WReadEeliteBlock", "20", false, TransferStep::Read},
        {"write: query", "WGiveEeliteBlockVersionAndSize", "20", true, TransferStep::Query},
        {"write: size", "", "16", true, TransferStep::Size},
        {"write: erase", "WDeleteEeliteDataBlock", "20", true, TransferStep::Erase},
        {"write: write", "WWriteEeliteBlock", "20", true, TransferStep::Write},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        ::setenv("ZDKTEST_FAIL", row.failing, 1);
        ::setenv("ZDKTEST_BLOCK_SIZE", row.blockSize, 1);
        const PucWasRecord before = bytesFrom(50);
        session.PucWas = before;
        bool recordAsked = false;
        const TransferStep step = row.write ? writePhoneBlock(session,
                                                              [&] {
                                                                  recordAsked = true;
                                                                  return bytesFrom(200);
                                                              })
                                            : readPhoneBlock(session);
        EXPECT_EQ(step, row.step);
        const bool checked = row.step != TransferStep::Query && row.step != TransferStep::Size;
        // A write takes the record from its caller only once both checks passed.
        EXPECT_EQ(recordAsked, row.write && checked);
        EXPECT_EQ(session.PucWas, recordAsked ? bytesFrom(200) : before);
        const TransferFailure failure = transferFailure(step);
        ASSERT_NE(failure.message, nullptr);
        EXPECT_EQ(std::string(failure.message).rfind("Error: ", 0), 0u);
    }
    EXPECT_EQ(transferFailure(TransferStep::Done).message, nullptr);
}

TEST_F(PhoneCore, AnUnansweredPingIsALostLineAndReadsNoSensors) {
    ::setenv("ZDKTEST_FAIL", "WPingMobile", 1);
    session.MobileConnected.store(1);
    const PollResult poll = pollPhone(session);
    EXPECT_FALSE(poll.answered);
    EXPECT_FALSE(called("WGetSensorData 7"));
    dropConnection(session);
    EXPECT_EQ(session.MobileConnected.load(), 0);
}

// No Qt library is part of this process: the phone core needs none.
TEST(PhoneCoreProgram, LoadsNoQt) {
    std::vector<std::string> qt;
    dl_iterate_phdr(
        [](dl_phdr_info *info, std::size_t, void *found) {
            const std::string name = info->dlpi_name != nullptr ? info->dlpi_name : "";
            if (name.find("libQt") != std::string::npos)
                static_cast<std::vector<std::string> *>(found)->push_back(name);
            return 0;
        },
        &qt);
    EXPECT_EQ(qt, std::vector<std::string>{});
}

} // namespace
} // namespace vostrel
