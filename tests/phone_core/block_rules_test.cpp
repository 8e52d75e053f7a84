// The block rules without a window, for both paths a front end takes: a
// write after a fresh read of the phone's block (the window, which reads it
// at connect), and a write of a file's block with no read before it (the
// command line). Either way the phone's own block and the block to write are
// kept before the erase; a failed read stops the write before anything is
// erased; a write that does not finish is pending for its phone, and the
// front end learns where its values are.
#include "block/block_keeper.h"
#include "phone/block_rules.h"
#include "phone/connect_sequence.h"
#include "phone/phone_poll.h"
#include "phone_core_fixture.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

namespace vostrel {
namespace {

const char *kindName(BlockKind kind) {
    return kind == BlockKind::PhoneBlock ? "phone-block" : "block-to-write";
}

std::string wordsOf(const PucWasRecord &block) {
    std::string text;
    for (int i = 0; i < PucWasWordCount; ++i)
        text += (i > 0 ? "," : "") + std::to_string(recordWord(block, i));
    return text;
}

// Keeps blocks in memory and writes a line for each into the library's call
// log, so that the test sees keeps and library calls on one time line.
class MemoryKeeper final : public BlockKeeper {
  public:
    explicit MemoryKeeper(std::string timeline) : timeline_(std::move(timeline)) {}

    KeepOutcome keep(const PhoneIdentity &phone, const PucWasRecord &block,
                     BlockKind kind) override {
        note("keep " + std::string(kindName(kind)) + " " + serialText(phone.flashSerial) + " " +
             wordsOf(block));
        if (during)
            during(kind);
        blocks.push_back(block);
        kinds.push_back(kind);
        identities.push_back(phone);
        if (!why.empty())
            return {KeepOutcome::Result::NotKept, {}, why};
        return {KeepOutcome::Result::Kept, "memory/" + std::to_string(blocks.size()), {}};
    }
    std::string placeOf(const std::optional<uint32_t> &flashSerial) const override {
        return "memory for " + serialText(flashSerial);
    }

    std::vector<PucWasRecord> blocks;
    std::vector<BlockKind> kinds;
    std::vector<PhoneIdentity> identities;
    std::string why;                       // set: nothing can be kept, for this reason
    std::function<void(BlockKind)> during; // called as each block is kept

  private:
    static std::string serialText(const std::optional<uint32_t> &serial) {
        if (!serial)
            return "none";
        char text[16];
        std::snprintf(text, sizeof text, "%#x", *serial);
        return text;
    }
    void note(const std::string &line) const {
        const int fd = ::open(timeline_.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
        ASSERT_GE(fd, 0);
        const std::string text = line + "\n";
        EXPECT_EQ(::write(fd, text.data(), text.size()), static_cast<ssize_t>(text.size()));
        ::close(fd);
    }

    std::string timeline_;
};

class NoReports final : public ConnectObserver {
  public:
    void connecting() override {}
    void progressStep() override {}
    void readingInfo() override {}
    void identified() override {}
};

class BlockRulesTest : public PhoneCore {
  protected:
    void SetUp() override {
        PhoneCore::SetUp();
        // The test library keeps a written block for the whole process: each
        // test starts from the phone's first block, and a log of its own.
        ASSERT_NE(session.Zdk.WWriteEeliteBlock(session.PortHandle, 67, 20, 1, bytesFrom(1).data()),
                  0);
        std::remove(callLog().c_str());
        keeper = std::make_unique<MemoryKeeper>(callLog());
        rules.setKeeper(keeper.get());
        rules.onKept = [this](BlockKind kind, const KeepOutcome &outcome) {
            told.push_back(std::string(kindName(kind)) +
                           (outcome.kept() ? " kept" : " not kept: ") + outcome.why);
        };
    }

    // The phone reached and identified: a new connection.
    void connect() {
        NoReports reports;
        session.InitThreadActive.store(1);
        ASSERT_EQ(runConnectSequence(session, reports, {[] { return false; }, [](int) {}, {}}),
                  ConnectOutcome::Identified);
    }
    // The calls and keeps after the first `from` lines of the log.
    std::vector<std::string> callsAfter(std::size_t from) const {
        const std::vector<std::string> all = calls();
        return std::vector<std::string>(all.begin() + static_cast<std::ptrdiff_t>(from), all.end());
    }
    PucWasRecord phoneHolds() {
        session.PucWas = {};
        EXPECT_EQ(readPhoneBlock(session), TransferStep::Done);
        return session.PucWas;
    }

    std::unique_ptr<MemoryKeeper> keeper;
    BlockRules rules{session};
    std::vector<std::string> told;
};

const std::string PhoneWords = "513,1027,1541,2055,2569,3083,3597,4111,4625,5139";
const PucWasRecord FileBlock = bytesFrom(100);
const std::string FileWords = wordsOf(FileBlock);

struct PathRow {
    const char *name;
    bool readFirst; // the front end read the block in this connection
};

void PrintTo(const PathRow &row, std::ostream *out) {
    *out << row.name;
}

class BlockRulesPaths : public BlockRulesTest, public ::testing::WithParamInterface<PathRow> {};

// The two paths give one time line: the phone's own block read and kept, then
// the block to write kept, and only then the erase.
TEST_P(BlockRulesPaths, KeepThePhonesBlockAndTheNewOneBeforeTheErase) {
    connect();
    const std::size_t connected = calls().size();
    if (GetParam().readFirst) {
        ASSERT_EQ(rules.read(), TransferStep::Done);
        EXPECT_EQ(session.PucWas, bytesFrom(1)) << "the fields get the phone's block";
    }
    int asked = 0;
    const WriteOutcome outcome = rules.write([&] {
        ++asked;
        return FileBlock;
    });
    EXPECT_EQ(outcome.step, TransferStep::Done);
    EXPECT_FALSE(outcome.pending);
    EXPECT_EQ(outcome.keptAt, "memory/2");
    EXPECT_TRUE(outcome.phoneBlockKept);
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(callsAfter(connected), (std::vector<std::string>{
                                         "WGiveEeliteBlockVersionAndSize 7 67",
                                         "WReadEeliteBlock 7 67",
                                         "keep phone-block 0x12ab34 " + PhoneWords,
                                         "WGiveEeliteBlockVersionAndSize 7 67",
                                         "keep block-to-write 0x12ab34 " + FileWords,
                                         "WDeleteEeliteDataBlock 7 67",
                                         "WWriteEeliteBlock 7 67 20 1",
                                         "WReadEeliteBlock 7 67",
                                     }));
    ASSERT_EQ(keeper->kinds,
              (std::vector<BlockKind>{BlockKind::PhoneBlock, BlockKind::BlockToWrite}));
    EXPECT_EQ(keeper->blocks[0], bytesFrom(1)) << "the phone's own block";
    EXPECT_EQ(keeper->blocks[1], FileBlock);
    EXPECT_EQ(keeper->identities[0].hardwareId, 257);
    EXPECT_EQ(keeper->identities[0].softwareVersion, 42);
    EXPECT_EQ(told, (std::vector<std::string>{"phone-block kept", "block-to-write kept"}));
    EXPECT_FALSE(session.Pending);
    EXPECT_EQ(phoneHolds(), FileBlock);
}

// A failed query stops the write on either path before anything is erased
// or asked of the caller.
TEST_P(BlockRulesPaths, AFailedQueryTouchesNothing) {
    connect();
    if (GetParam().readFirst) {
        ASSERT_EQ(rules.read(), TransferStep::Done);
    }
    ::setenv("ZDKTEST_FAIL", "WGiveEeliteBlockVersionAndSize", 1);
    bool asked = false;
    const WriteOutcome outcome = rules.write([&] {
        asked = true;
        return FileBlock;
    });
    EXPECT_EQ(outcome.step, TransferStep::Query);
    EXPECT_FALSE(outcome.pending);
    EXPECT_FALSE(asked);
    EXPECT_EQ(keeper->kinds.size(), GetParam().readFirst ? 1u : 0u) << "only the fresh read kept";
    EXPECT_FALSE(called("WDeleteEeliteDataBlock 7 67"));
    EXPECT_FALSE(session.Pending);
    ::unsetenv("ZDKTEST_FAIL");
    EXPECT_EQ(phoneHolds(), bytesFrom(1));
}

INSTANTIATE_TEST_SUITE_P(Paths, BlockRulesPaths,
                         ::testing::Values(PathRow{"WriteAfterAFreshRead", true},
                                           PathRow{"WriteOfAFilesBlock", false}),
                         [](const ::testing::TestParamInfo<PathRow> &info) {
                             return std::string(info.param.name);
                         });

// Where the phone's block has to be read first, a read that fails stops the
// write: nothing is kept, asked, erased or written.
TEST_F(BlockRulesTest, AFailedReadStopsTheWriteOfAFilesBlock) {
    connect();
    ::setenv("ZDKTEST_FAIL", "WReadEeliteBlock", 1);
    bool asked = false;
    const WriteOutcome outcome = rules.write([&] {
        asked = true;
        return FileBlock;
    });
    EXPECT_EQ(outcome.step, TransferStep::Read);
    EXPECT_FALSE(outcome.pending);
    EXPECT_EQ(outcome.keptAt, std::nullopt);
    EXPECT_FALSE(asked);
    EXPECT_TRUE(keeper->kinds.empty());
    EXPECT_FALSE(called("WDeleteEeliteDataBlock 7 67"));
    EXPECT_FALSE(called("WWriteEeliteBlock 7 67 20 1"));
    ::unsetenv("ZDKTEST_FAIL");
    EXPECT_EQ(phoneHolds(), bytesFrom(1));
}

// A read made in the connection counts even when it failed (the window's
// read at connect, whose failure the user has seen): the write the user then
// asks for does not read again, and keeps the block it writes.
TEST_F(BlockRulesTest, AfterAFailedReadInTheConnectionTheWriteDoesNotReadAgain) {
    connect();
    ::setenv("ZDKTEST_FAIL", "WReadEeliteBlock", 1);
    ASSERT_EQ(rules.read(), TransferStep::Read);
    ::unsetenv("ZDKTEST_FAIL");
    const std::size_t before = calls().size();
    const WriteOutcome outcome = rules.write([] { return FileBlock; });
    ASSERT_EQ(outcome.step, TransferStep::Done);
    EXPECT_FALSE(outcome.phoneBlockKept) << "no copy of the phone's own block exists";
    EXPECT_EQ(callsAfter(before),
              (std::vector<std::string>{"WGiveEeliteBlockVersionAndSize 7 67",
                                        "keep block-to-write 0x12ab34 " + FileWords,
                                        "WDeleteEeliteDataBlock 7 67",
                                        "WWriteEeliteBlock 7 67 20 1", "WReadEeliteBlock 7 67"}));
}

// Before any phone was identified there is no connection whose block could be
// read: the write is query, erase, write, read-back, as it always was. After
// a new connection the phone's block is read again.
TEST_F(BlockRulesTest, ThePhonesBlockIsReadOnceAConnection) {
    const std::size_t opened = calls().size();
    const WriteOutcome unconnected = rules.write([] { return FileBlock; });
    ASSERT_EQ(unconnected.step, TransferStep::Done);
    EXPECT_FALSE(unconnected.phoneBlockKept) << "no phone identified, no block of its own";
    EXPECT_EQ(callsAfter(opened),
              (std::vector<std::string>{"WGiveEeliteBlockVersionAndSize 7 67",
                                        "keep block-to-write none " + FileWords,
                                        "WDeleteEeliteDataBlock 7 67",
                                        "WWriteEeliteBlock 7 67 20 1", "WReadEeliteBlock 7 67"}));
    EXPECT_EQ(keeper->kinds, std::vector<BlockKind>{BlockKind::BlockToWrite});

    connect();
    ASSERT_EQ(rules.write([] { return bytesFrom(30); }).step, TransferStep::Done);
    const WriteOutcome again = rules.write([] { return bytesFrom(40); });
    ASSERT_EQ(again.step, TransferStep::Done);
    EXPECT_TRUE(again.phoneBlockKept) << "kept in this connection, by the write before";
    EXPECT_EQ(keeper->kinds,
              (std::vector<BlockKind>{BlockKind::BlockToWrite, BlockKind::PhoneBlock,
                                      BlockKind::BlockToWrite, BlockKind::BlockToWrite}))
        << "read and kept once in the connection";
    EXPECT_EQ(keeper->blocks[1], FileBlock) << "what the phone held when it connected";

    connect();
    ASSERT_EQ(rules.write([] { return bytesFrom(50); }).step, TransferStep::Done);
    ASSERT_EQ(keeper->kinds.size(), 6u);
    EXPECT_EQ(keeper->kinds[4], BlockKind::PhoneBlock) << "a new connection reads again";
    EXPECT_EQ(keeper->blocks[4], bytesFrom(40));
}

// A write that fails once the erase was sent is pending for the phone it was
// meant for, with where its values are kept; the next write that succeeds on
// that phone ends it.
struct UnfinishedRow {
    const char *name;
    const char *variable, *value;
    TransferStep step;
    const char *phoneHolds; // words 0 and 1 afterwards
};

void PrintTo(const UnfinishedRow &row, std::ostream *out) {
    *out << row.name;
}

class UnfinishedWrite : public BlockRulesTest,
                        public ::testing::WithParamInterface<UnfinishedRow> {};

TEST_P(UnfinishedWrite, IsPendingForItsPhoneUntilAWriteSucceeds) {
    const UnfinishedRow &row = GetParam();
    session.VerifyWrite = true;
    connect();
    ::setenv(row.variable, row.value, 1);
    const WriteOutcome outcome = rules.write([] { return FileBlock; });
    EXPECT_EQ(outcome.step, row.step);
    EXPECT_TRUE(outcome.pending);
    EXPECT_EQ(outcome.keptAt, "memory/2") << "where the values meant for the phone are";
    ASSERT_TRUE(session.Pending);
    EXPECT_EQ(session.Pending->serial, 0x12AB34u);
    EXPECT_EQ(session.Pending->record, FileBlock);
    ::unsetenv(row.variable);
    const PucWasRecord held = phoneHolds();
    EXPECT_EQ(std::to_string(recordWord(held, 0)) + "," + std::to_string(recordWord(held, 1)),
              row.phoneHolds);

    EXPECT_EQ(rules.pendingAtConnect().kind, PendingAtConnect::Kind::ThisPhone);
    ASSERT_EQ(rules.write([] { return FileBlock; }).step, TransferStep::Done);
    EXPECT_FALSE(session.Pending) << "a verified write ends it";
    EXPECT_EQ(rules.pendingAtConnect().kind, PendingAtConnect::Kind::None);
}

INSTANTIATE_TEST_SUITE_P(
    Steps, UnfinishedWrite,
    ::testing::Values(UnfinishedRow{"Erase", "ZDKTEST_FAIL", "WDeleteEeliteDataBlock",
                                    TransferStep::Erase, "513,1027"},
                      UnfinishedRow{"Write", "ZDKTEST_FAIL", "WWriteEeliteBlock",
                                    TransferStep::Write, "65535,65535"},
                      UnfinishedRow{"ReadBack", "ZDKTEST_CORRUPT_WRITE", "yes",
                                    TransferStep::Verify, "25956,26214"}),
    [](const ::testing::TestParamInfo<UnfinishedRow> &info) {
        return std::string(info.param.name);
    });

// When another phone connects, its write is not this phone's: the front end
// learns whose it is and where its values are kept (nowhere without a keeper).
TEST_F(BlockRulesTest, AnotherPhonesPendingWriteIsNamedWithWhereItIsKept) {
    connect();
    ::setenv("ZDKTEST_FAIL", "WWriteEeliteBlock", 1);
    ASSERT_TRUE(rules.write([] { return FileBlock; }).pending);
    ::unsetenv("ZDKTEST_FAIL");

    session.FlashSerial = 0x77;
    PendingAtConnect other = rules.pendingAtConnect();
    EXPECT_EQ(other.kind, PendingAtConnect::Kind::OtherPhone);
    EXPECT_EQ(other.serial, 0x12AB34u);
    EXPECT_EQ(other.keptIn, "memory for 0x12ab34");
    rules.setKeeper(nullptr);
    other = rules.pendingAtConnect();
    EXPECT_EQ(other.kind, PendingAtConnect::Kind::OtherPhone);
    EXPECT_EQ(other.keptIn, std::nullopt) << "nothing is kept anywhere";

    session.FlashSerial.reset();
    EXPECT_EQ(rules.pendingAtConnect().kind, PendingAtConnect::Kind::OtherPhone)
        << "a phone without a serial is not the phone the write was meant for";
}

// A block that cannot be kept is told at once, and the operation goes on; so
// does one without a keeper, which keeps nothing and says nothing.
TEST_F(BlockRulesTest, ABlockThatCannotBeKeptIsToldAndTheWriteGoesOn) {
    keeper->why = "the disk is full";
    connect();
    const WriteOutcome outcome = rules.write([] { return FileBlock; });
    EXPECT_EQ(outcome.step, TransferStep::Done);
    EXPECT_EQ(outcome.keptAt, std::nullopt);
    EXPECT_FALSE(outcome.phoneBlockKept);
    EXPECT_EQ(told, (std::vector<std::string>{"phone-block not kept: the disk is full",
                                              "block-to-write not kept: the disk is full"}));
    EXPECT_EQ(phoneHolds(), FileBlock);

    rules.setKeeper(nullptr);
    told.clear();
    ASSERT_EQ(rules.read(), TransferStep::Done);
    ASSERT_EQ(rules.write([] { return bytesFrom(60); }).step, TransferStep::Done);
    EXPECT_TRUE(told.empty());
    EXPECT_EQ(keeper->blocks.size(), 2u) << "the keeper plugged out keeps nothing";
}

// A stop asked of the run, for both front ends alike: before each request
// the transfers and the poll look at it, so that nothing follows it, and a
// call it cut short is the stop, not a failed step; from the erase on, the
// write runs to the end of its read-back, and no call of it may be cut.
//
// The block operations' entry points are wrapped: each call is noted with
// whether it could be cut short, and the stop comes during the call the row
// names. Such a call, where it may be cut, fails as the library's cancel
// makes it fail.
struct StopWrap {
    PhoneSession *session = nullptr;
    ZdkEntryPoints real;
    std::vector<std::string> calls;
    int stopDuring = 0; // the call (from 1) during which the stop comes; 0: before any
    bool stopped = false;

    // Notes the call; true when the stop cut it short.
    bool enter(const char *name) {
        const bool mayBeCut = session->CallsMayBeCut.load();
        calls.push_back(std::string(name) + (mayBeCut ? "" : " uncut"));
        if (static_cast<int>(calls.size()) == stopDuring)
            stopped = true;
        return stopped && mayBeCut && static_cast<int>(calls.size()) == stopDuring;
    }
};
StopWrap Wrap;

int32_t wrappedQuery(int32_t h, int32_t id, int32_t *size, int32_t *version) {
    return Wrap.enter("query") ? 0 : Wrap.real.WGiveEeliteBlockVersionAndSize(h, id, size, version);
}
int32_t wrappedRead(int32_t h, int32_t id, int32_t *size, int32_t *version, uint8_t *data) {
    return Wrap.enter("read") ? 0 : Wrap.real.WReadEeliteBlock(h, id, size, version, data);
}
int32_t wrappedErase(int32_t h, int32_t id) {
    return Wrap.enter("erase") ? 0 : Wrap.real.WDeleteEeliteDataBlock(h, id);
}
int32_t wrappedWrite(int32_t h, int32_t id, int32_t size, int32_t version, const uint8_t *data) {
    return Wrap.enter("write") ? 0 : Wrap.real.WWriteEeliteBlock(h, id, size, version, data);
}
int32_t wrappedPing(int32_t h) {
    return Wrap.enter("ping") ? 0 : Wrap.real.WPingMobile(h);
}
int32_t wrappedSensors(int32_t h, SensorData *data) {
    return Wrap.enter("sensors") ? 0 : Wrap.real.WGetSensorData(h, data);
}

enum class Operation { Write, Read, Poll };

struct StopRow {
    const char *name;
    Operation operation;
    int stopDuring; // -1: while the block to write is kept, after the last query
    std::vector<std::string> calls;
    TransferStep step;   // Write, Read
    bool phoneHoldsFile; // Write: the phone holds the file's block afterwards
};

void PrintTo(const StopRow &row, std::ostream *out) {
    *out << row.name;
}

const std::vector<std::string> WholeWrite = {"query",       "read",        "query",
                                             "erase uncut", "write uncut", "read uncut"};

class StopBetweenSteps : public BlockRulesTest, public ::testing::WithParamInterface<StopRow> {
  protected:
    void SetUp() override {
        BlockRulesTest::SetUp();
        connect();
        Wrap = StopWrap{};
        Wrap.session = &session;
        Wrap.real = session.Zdk;
        Wrap.stopDuring = GetParam().stopDuring;
        Wrap.stopped = GetParam().stopDuring == 0;
        session.Zdk.WGiveEeliteBlockVersionAndSize = wrappedQuery;
        session.Zdk.WReadEeliteBlock = wrappedRead;
        session.Zdk.WDeleteEeliteDataBlock = wrappedErase;
        session.Zdk.WWriteEeliteBlock = wrappedWrite;
        session.Zdk.WPingMobile = wrappedPing;
        session.Zdk.WGetSensorData = wrappedSensors;
        session.StopAsked = [] { return Wrap.stopped; };
        keeper->during = [](BlockKind kind) {
            if (kind == BlockKind::BlockToWrite && Wrap.stopDuring < 0)
                Wrap.stopped = true;
        };
    }
    void TearDown() override {
        session.Zdk = Wrap.real;
        session.StopAsked = nullptr;
        BlockRulesTest::TearDown();
    }
};

TEST_P(StopBetweenSteps, NothingFollowsItButTheRestOfAnErasedWrite) {
    const StopRow &row = GetParam();
    session.PucWas = bytesFrom(90);
    switch (row.operation) {
    case Operation::Write: {
        const WriteOutcome outcome = rules.write([] { return FileBlock; });
        EXPECT_EQ(outcome.step, row.step);
        EXPECT_FALSE(outcome.pending) << "no write is left unfinished";
        EXPECT_FALSE(session.Pending);
        break;
    }
    case Operation::Read:
        EXPECT_EQ(rules.read(), row.step);
        EXPECT_EQ(session.PucWas, row.step == TransferStep::Done ? bytesFrom(1) : bytesFrom(90))
            << "a stopped read leaves the record as it was";
        break;
    case Operation::Poll: {
        session.MobileConnected.store(1);
        const PollResult poll = pollPhone(session);
        EXPECT_TRUE(poll.stopped);
        EXPECT_FALSE(poll.answered) << "a stop says nothing of the line";
        EXPECT_FALSE(poll.sensorsRead);
        break;
    }
    }
    EXPECT_EQ(Wrap.calls, row.calls);
    EXPECT_TRUE(session.CallsMayBeCut.load()) << "only while the write runs";
    session.Zdk = Wrap.real;
    session.StopAsked = nullptr;
    EXPECT_EQ(phoneHolds(), row.phoneHoldsFile ? FileBlock : bytesFrom(1));
}

INSTANTIATE_TEST_SUITE_P(
    Rows, StopBetweenSteps,
    ::testing::Values(
        StopRow{
            "WriteStoppedBeforeTheQuery", Operation::Write, 0, {}, TransferStep::Stopped, false},
        StopRow{
            "WriteStoppedAtTheQuery", Operation::Write, 1, {"query"}, TransferStep::Stopped, false},
        StopRow{"WriteStoppedAtTheReadOfThePhonesBlock",
                Operation::Write,
                2,
                {"query", "read"},
                TransferStep::Stopped,
                false},
        StopRow{"WriteStoppedAtTheQueryBeforeTheErase",
                Operation::Write,
                3,
                {"query", "read", "query"},
                TransferStep::Stopped,
                false},
        StopRow{"WriteStoppedJustBeforeTheErase",
                Operation::Write,
                -1,
                {"query", "read", "query"},
                TransferStep::Stopped,
                false},
        StopRow{"WriteFinishedAfterAStopAtTheErase", Operation::Write, 4, WholeWrite,
                TransferStep::Done, true},
        StopRow{"WriteFinishedAfterAStopAtTheWrite", Operation::Write, 5, WholeWrite,
                TransferStep::Done, true},
        StopRow{"WriteFinishedAfterAStopAtTheReadBack", Operation::Write, 6, WholeWrite,
                TransferStep::Done, true},
        StopRow{"ReadStoppedBeforeTheQuery", Operation::Read, 0, {}, TransferStep::Stopped, false},
        StopRow{
            "ReadStoppedAtTheQuery", Operation::Read, 1, {"query"}, TransferStep::Stopped, false},
        StopRow{"ReadStoppedAtTheRead",
                Operation::Read,
                2,
                {"query", "read"},
                TransferStep::Stopped,
                false},
        StopRow{"PollStoppedBeforeThePing", Operation::Poll, 0, {}, TransferStep::Stopped, false},
        StopRow{"PollStoppedAtThePing", Operation::Poll, 1, {"ping"}, TransferStep::Stopped, false},
        StopRow{"PollStoppedAtTheSensors",
                Operation::Poll,
                2,
                {"ping", "sensors"},
                TransferStep::Stopped,
                false}),
    [](const ::testing::TestParamInfo<StopRow> &info) { return std::string(info.param.name); });

// A stop that comes after a failed step changes nothing of the failure: the
// library refused the read before any stop (the step is the read's, and the
// write goes no further).
TEST_F(BlockRulesTest, AStepThatFailedBeforeAStopIsThatStepsFailure) {
    connect();
    ::setenv("ZDKTEST_FAIL", "WReadEeliteBlock", 1);
    bool stop = false;
    session.StopAsked = [&stop] { return stop; };
    EXPECT_EQ(rules.read(), TransferStep::Read);
    ::unsetenv("ZDKTEST_FAIL");
    stop = true;
    EXPECT_EQ(rules.write([] { return FileBlock; }).step, TransferStep::Stopped);
    EXPECT_FALSE(called("WDeleteEeliteDataBlock 7 67"));
    session.StopAsked = nullptr;
}

} // namespace
} // namespace vostrel
