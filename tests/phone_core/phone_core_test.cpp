// The phone core as a program without a window would use it: a session bound
// to the test library, the connect sequence with an observer of its own, read,
// write and poll, and each failed step named with the record left as it was.
// The program links no Qt, and none is loaded while it runs.
#include "phone/block_transfer.h"
#include "phone/connect_run.h"
#include "phone/connect_sequence.h"
#include "phone/phone_poll.h"
#include "phone/phone_session.h"
#include "phone_core_fixture.h"

#include <gtest/gtest.h>

#include <link.h>
#include <string>
#include <vector>

namespace vostrel {
namespace {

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

// The cancel rule: a stop may cut the library call short until the phone has
// answered a ping, not after; a new run may be cut short again.
int Cancels = 0;
int32_t countCancel(int32_t) {
    ++Cancels;
    return 1;
}

TEST_F(PhoneCore, AStopCancelsTheCallOnlyBeforeThePhoneAnswers) {
    session.Zdk.WComCancel = countCancel;
    ConnectRun run(session);
    class CancellingObserver final : public ConnectObserver {
      public:
        explicit CancellingObserver(ConnectRun &run) : run_(run) {}
        void connecting() override { cancelled.push_back(tryCancel()); }
        void progressStep() override {}
        void readingInfo() override { cancelled.push_back(tryCancel()); }
        void identified() override { cancelled.push_back(tryCancel()); }
        std::vector<bool> cancelled;

      private:
        bool tryCancel() {
            const int before = Cancels;
            run_.cancelCall();
            return Cancels > before;
        }
        ConnectRun &run_;
    } observer(run);
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        observer.cancelled.clear();
        session.InitThreadActive.store(1);
        ASSERT_EQ(run.run(observer, {[] { return false; }, [](int) {}, {}}),
                  ConnectOutcome::Identified);
        EXPECT_EQ(observer.cancelled, (std::vector<bool>{true, false, false}))
            << "cancelled while connecting; not once the phone answered";
    }
    session.Zdk.WComCancel = nullptr;
    run.cancelCall(); // a library that cannot cancel: nothing to call
    EXPECT_EQ(Cancels, 2);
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
