// The block rules without a window, for both paths a front end takes: a
// write after a fresh read of the phone's block (the window, which reads it
// at connect), and a write of a file's block with no read before it (the
// command line). Either way the phone's own block and the block to write are
// in the journal (and kept as backups) before the erase; a journal that
// cannot take them refuses the write with the phone untouched; a failed
// read stops the write unless the caller consents; each step of a write is
// recorded, and the journal's records decide what is pending for a phone.
#include "block/block_journal.h"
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

std::string serialName(const std::optional<uint32_t> &serial) {
    if (!serial)
        return "none";
    char text[16];
    std::snprintf(text, sizeof text, "%#x", *serial);
    return text;
}

// A line on the time line the library's call log is.
void appendLine(const std::string &timeline, const std::string &line) {
    const int fd = ::open(timeline.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    ASSERT_GE(fd, 0);
    const std::string text = line + "\n";
    EXPECT_EQ(::write(fd, text.data(), text.size()), static_cast<ssize_t>(text.size()));
    ::close(fd);
}

// Keeps blocks in memory and writes a line for each into the library's call
// log, so that the test sees keeps and library calls on one time line.
class MemoryKeeper final : public BlockKeeper {
  public:
    explicit MemoryKeeper(std::string timeline) : timeline_(std::move(timeline)) {}

    KeepOutcome keep(const PhoneIdentity &phone, const PucWasRecord &block,
                     BlockKind kind) override {
        appendLine(timeline_, "keep " + std::string(kindName(kind)) + " " +
                                  serialName(phone.serial) + " " + wordsOf(block));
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
        return "memory for " + serialName(flashSerial);
    }

    std::vector<PucWasRecord> blocks;
    std::vector<BlockKind> kinds;
    std::vector<PhoneIdentity> identities;
    std::string why;                       // set: nothing can be kept, for this reason
    std::function<void(BlockKind)> during; // called as each block is kept

  private:
    std::string timeline_;
};

const char *recordName(RecordKind kind) {
    switch (kind) {
    case RecordKind::Read:
        return "read";
    case RecordKind::WriteStarted:
        return "write-started";
    case RecordKind::WriteVerified:
        return "write-verified";
    case RecordKind::WriteDone:
        return "write-done";
    case RecordKind::WriteFailed:
        return "write-failed";
    case RecordKind::ReadBackFailed:
        return "read-back-failed";
    }
    return "?";
}

// A journal in memory that writes a line for each record into the library's
// call log, as the keeper does; a reason in why (for every record, or for
// the kind in failing) makes records fail. The pending write of a phone is
// its newest write record, when that leaves the write in doubt.
class MemoryJournal final : public BlockJournal {
  public:
    explicit MemoryJournal(std::string timeline) : timeline_(std::move(timeline)) {}

    JournalWrite record(const PhoneIdentity &phone, const JournalEntry &entry) override {
        const bool fails = !why.empty() && (!failing || *failing == entry.kind);
        appendLine(timeline_, std::string(fails ? "unrecorded " : "record ") +
                                  recordName(entry.kind) + " " + serialName(phone.serial) + " " +
                                  wordsOf(entry.block));
        if (fails)
            return {false, why, {}};
        records.push_back({phone, entry});
        return {true, {}, {}};
    }
    PendingLookup pendingWrite(uint32_t serial) override {
        for (auto at = records.rbegin(); at != records.rend(); ++at) {
            if (at->first.serial != serial || at->second.kind == RecordKind::Read)
                continue;
            const RecordKind kind = at->second.kind;
            if (kind == RecordKind::WriteVerified || kind == RecordKind::WriteDone)
                return {};
            return {PendingBlock{at->second.block, kind, "now", "here"}, {}};
        }
        return {};
    }

    std::vector<std::pair<PhoneIdentity, JournalEntry>> records;
    std::string why;                   // set: records fail, for this reason
    std::optional<RecordKind> failing; // with why: only records of this kind fail

    std::vector<std::string> kinds() const {
        std::vector<std::string> names;
        for (const auto &[phone, entry] : records)
            names.push_back(recordName(entry.kind));
        return names;
    }

  private:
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
        journal = std::make_unique<MemoryJournal>(callLog());
        rules.setJournal(journal.get());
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
    std::unique_ptr<MemoryJournal> journal;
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

// The two paths give one time line: the phone's own block read, kept and
// recorded, then the block to write kept and recorded, and only then the
// erase; the write's end is recorded last.
TEST_P(BlockRulesPaths, RecordAndKeepThePhonesBlockAndTheNewOneBeforeTheErase) {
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
    EXPECT_EQ(outcome.refusal, "");
    EXPECT_EQ(outcome.keptAt, "memory/2");
    EXPECT_TRUE(outcome.phoneBlockKept);
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(callsAfter(connected), (std::vector<std::string>{
                                         "WGiveEeliteBlockVersionAndSize 7 67",
                                         "WReadEeliteBlock 7 67",
                                         "keep phone-block 0x12ab34 " + PhoneWords,
                                         "record read 0x12ab34 " + PhoneWords,
                                         "WGiveEeliteBlockVersionAndSize 7 67",
                                         "keep block-to-write 0x12ab34 " + FileWords,
                                         "record write-started 0x12ab34 " + FileWords,
                                         "WDeleteEeliteDataBlock 7 67",
                                         "WWriteEeliteBlock 7 67 20 1",
                                         "WReadEeliteBlock 7 67",
                                         "record write-verified 0x12ab34 " + FileWords,
                                     }));
    ASSERT_EQ(keeper->kinds,
              (std::vector<BlockKind>{BlockKind::PhoneBlock, BlockKind::BlockToWrite}));
    EXPECT_EQ(keeper->blocks[0], bytesFrom(1)) << "the phone's own block";
    EXPECT_EQ(keeper->blocks[1], FileBlock);
    EXPECT_EQ(keeper->identities[0].hardwareId, 257);
    EXPECT_EQ(keeper->identities[0].softwareVersion, 42);
    ASSERT_EQ(journal->records.size(), 3u);
    EXPECT_EQ(journal->records[0].first, (PhoneIdentity{0x12AB34u, 257, 42}))
        << "each record names the phone";
    EXPECT_EQ(journal->records[0].second.block, bytesFrom(1));
    EXPECT_EQ(told, (std::vector<std::string>{"phone-block kept", "block-to-write kept"}));
    EXPECT_EQ(rules.pendingAtConnect().kind, PendingAtConnect::Kind::None);
    EXPECT_EQ(phoneHolds(), FileBlock);
}

// A failed query stops the write on either path before anything is erased,
// recorded as a write or asked of the caller.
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
    EXPECT_EQ(journal->kinds(),
              GetParam().readFirst ? std::vector<std::string>{"read"} : std::vector<std::string>{});
    EXPECT_FALSE(called("WDeleteEeliteDataBlock 7 67"));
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
// write: nothing is kept, recorded, asked, erased or written. With the
// caller's consent (a repair of a damaged block) the write goes on.
TEST_F(BlockRulesTest, AFailedReadStopsTheWriteOfAFilesBlockUnlessTheCallerConsents) {
    connect();
    EXPECT_FALSE(rules.phoneBlockMissing()) << "no read yet: the write reads first";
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
    EXPECT_TRUE(journal->records.empty());
    EXPECT_FALSE(called("WDeleteEeliteDataBlock 7 67"));
    EXPECT_FALSE(called("WWriteEeliteBlock 7 67 20 1"));
    EXPECT_TRUE(rules.phoneBlockMissing());

    const std::size_t before = calls().size();
    const WriteOutcome consented =
        rules.write([] { return FileBlock; }, WriteConsent{/*withoutPhoneBlock=*/true});
    ::unsetenv("ZDKTEST_FAIL");
    EXPECT_EQ(consented.step, TransferStep::ReadBack) << "the read-back fails as the read did";
    EXPECT_FALSE(consented.phoneBlockKept);
    EXPECT_EQ(callsAfter(before),
              (std::vector<std::string>{"WGiveEeliteBlockVersionAndSize 7 67",
                                        "keep block-to-write 0x12ab34 " + FileWords,
                                        "record write-started 0x12ab34 " + FileWords,
                                        "WDeleteEeliteDataBlock 7 67",
                                        "WWriteEeliteBlock 7 67 20 1", "WReadEeliteBlock 7 67",
                                        "record read-back-failed 0x12ab34 " + FileWords}));
    EXPECT_EQ(phoneHolds(), FileBlock);
}

// A read made in the connection counts even when it failed (the window's
// read at connect, whose failure the user has seen): the write the user then
// asks for does not read again. Without the user's consent it is refused
// untouched, since no copy of the phone's block exists; with it, it writes.
TEST_F(BlockRulesTest, AfterAFailedReadInTheConnectionAWriteNeedsConsent) {
    connect();
    ::setenv("ZDKTEST_FAIL", "WReadEeliteBlock", 1);
    ASSERT_EQ(rules.read(), TransferStep::Read);
    ::unsetenv("ZDKTEST_FAIL");
    EXPECT_TRUE(rules.phoneBlockMissing());
    const std::size_t before = calls().size();
    bool asked = false;
    const WriteOutcome refused = rules.write([&] {
        asked = true;
        return FileBlock;
    });
    EXPECT_EQ(refused.step, TransferStep::NoPhoneBlock);
    EXPECT_FALSE(asked);
    EXPECT_EQ(calls().size(), before) << "the phone is not touched";

    const WriteOutcome outcome = rules.write([] { return FileBlock; }, WriteConsent{true});
    ASSERT_EQ(outcome.step, TransferStep::Done);
    EXPECT_FALSE(outcome.phoneBlockKept) << "no copy of the phone's own block exists";
    EXPECT_EQ(callsAfter(before),
              (std::vector<std::string>{"WGiveEeliteBlockVersionAndSize 7 67",
                                        "keep block-to-write 0x12ab34 " + FileWords,
                                        "record write-started 0x12ab34 " + FileWords,
                                        "WDeleteEeliteDataBlock 7 67",
                                        "WWriteEeliteBlock 7 67 20 1", "WReadEeliteBlock 7 67",
                                        "record write-verified 0x12ab34 " + FileWords}));
}

// Before any phone was identified the phone's block is read first as well;
// after a new connection it is read again, once a connection.
TEST_F(BlockRulesTest, ThePhonesBlockIsReadOnceAConnection) {
    const std::size_t opened = calls().size();
    const WriteOutcome unconnected = rules.write([] { return FileBlock; });
    ASSERT_EQ(unconnected.step, TransferStep::Done);
    EXPECT_TRUE(unconnected.phoneBlockKept);
    EXPECT_EQ(callsAfter(opened),
              (std::vector<std::string>{
                  "WGiveEeliteBlockVersionAndSize 7 67", "WReadEeliteBlock 7 67",
                  "keep phone-block none " + PhoneWords, "record read none " + PhoneWords,
                  "WGiveEeliteBlockVersionAndSize 7 67", "keep block-to-write none " + FileWords,
                  "record write-started none " + FileWords, "WDeleteEeliteDataBlock 7 67",
                  "WWriteEeliteBlock 7 67 20 1", "WReadEeliteBlock 7 67",
                  "record write-verified none " + FileWords}));

    connect();
    ASSERT_EQ(rules.write([] { return bytesFrom(30); }).step, TransferStep::Done);
    const WriteOutcome again = rules.write([] { return bytesFrom(40); });
    ASSERT_EQ(again.step, TransferStep::Done);
    EXPECT_TRUE(again.phoneBlockKept) << "kept in this connection, by the write before";
    EXPECT_EQ(keeper->kinds, (std::vector<BlockKind>{BlockKind::PhoneBlock, BlockKind::BlockToWrite,
                                                     BlockKind::PhoneBlock, BlockKind::BlockToWrite,
                                                     BlockKind::BlockToWrite}))
        << "read and kept once in the connection";
    EXPECT_EQ(keeper->blocks[2], FileBlock) << "what the phone held when it connected";

    connect();
    ASSERT_EQ(rules.write([] { return bytesFrom(50); }).step, TransferStep::Done);
    ASSERT_EQ(keeper->kinds.size(), 7u);
    EXPECT_EQ(keeper->kinds[5], BlockKind::PhoneBlock) << "a new connection reads again";
    EXPECT_EQ(keeper->blocks[5], bytesFrom(40));
}

// When the journal cannot hold what the erase waits for, the write is
// refused with the journal's reason and the phone is not touched; the
// refusal is decided before the erase, whichever record failed.
struct RefusalRow {
    const char *name;
    bool noJournal;
    std::optional<RecordKind> failing; // none: every record fails
    bool readFirst;
    std::vector<std::string> recorded; // what the journal holds afterwards
};

void PrintTo(const RefusalRow &row, std::ostream *out) {
    *out << row.name;
}

class JournalRefusal : public BlockRulesTest, public ::testing::WithParamInterface<RefusalRow> {};

TEST_P(JournalRefusal, NothingIsErased) {
    const RefusalRow &row = GetParam();
    connect();
    if (row.noJournal) {
        rules.setJournal(nullptr);
    } else {
        journal->why = "the calibration journal j.db cannot be written: the disk is full";
        journal->failing = row.failing;
    }
    if (row.readFirst) {
        ASSERT_EQ(rules.read(), TransferStep::Done) << "a read goes on without its record";
        EXPECT_FALSE(rules.phoneBlockMissing());
    }
    const WriteOutcome outcome = rules.write([] { return FileBlock; });
    EXPECT_EQ(outcome.step, TransferStep::Refused);
    EXPECT_EQ(outcome.refusal, row.noJournal ? "no calibration journal is open" : journal->why);
    EXPECT_FALSE(outcome.pending);
    EXPECT_FALSE(called("WDeleteEeliteDataBlock 7 67"));
    EXPECT_FALSE(called("WWriteEeliteBlock 7 67 20 1"));
    EXPECT_EQ(journal->kinds(), row.recorded);
    EXPECT_EQ(phoneHolds(), bytesFrom(1));
    EXPECT_EQ(rules.pendingAtConnect().kind, PendingAtConnect::Kind::None);
}

INSTANTIATE_TEST_SUITE_P(
    Records, JournalRefusal,
    ::testing::Values(
        RefusalRow{"NoJournal", true, {}, false, {}},
        RefusalRow{"NothingCanBeRecorded", false, {}, false, {}},
        RefusalRow{"TheReadAtConnectWasNotRecordedNorNow", false, RecordKind::Read, true, {}},
        RefusalRow{"TheReadOfTheWriteCannotBeRecorded", false, RecordKind::Read, false, {}},
        RefusalRow{
            "TheBlockToWriteCannotBeRecorded", false, RecordKind::WriteStarted, true, {"read"}}),
    [](const ::testing::TestParamInfo<RefusalRow> &info) { return std::string(info.param.name); });

// A read whose record failed (the disk was full) is recorded when the write
// comes, once the journal takes records again; the write then goes on.
TEST_F(BlockRulesTest, AReadNotRecordedAtConnectIsRecordedBeforeTheErase) {
    connect();
    journal->why = "the disk is full";
    ASSERT_EQ(rules.read(), TransferStep::Done);
    journal->why.clear();
    const std::size_t before = calls().size();
    ASSERT_EQ(rules.write([] { return FileBlock; }).step, TransferStep::Done);
    const std::vector<std::string> after = callsAfter(before);
    ASSERT_FALSE(after.empty());
    EXPECT_EQ(after.front(), "record read 0x12ab34 " + PhoneWords);
    EXPECT_EQ(journal->records.front().second.detail, "read earlier in this connection");
    EXPECT_EQ(journal->kinds(),
              (std::vector<std::string>{"read", "write-started", "write-verified"}));
}

// A write that fails once it is started is recorded with how it ended, and
// the journal's records make it pending for the phone it was meant for; the
// next write that succeeds on that phone ends it.
struct UnfinishedRow {
    const char *name;
    const char *variable, *value;
    TransferStep step;
    const char *recordedEnd;
    std::optional<WriteStep> failedStep;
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
    ASSERT_EQ(rules.read(), TransferStep::Done);
    ::setenv(row.variable, row.value, 1);
    const WriteOutcome outcome = rules.write([] { return FileBlock; });
    ::unsetenv(row.variable);
    EXPECT_EQ(outcome.step, row.step);
    EXPECT_TRUE(outcome.pending);
    EXPECT_EQ(outcome.keptAt, "memory/2") << "the backup of the values meant for the phone";
    EXPECT_EQ(journal->kinds(),
              (std::vector<std::string>{"read", "write-started", row.recordedEnd}));
    EXPECT_EQ(journal->records.back().second.failedStep, row.failedStep);
    EXPECT_EQ(journal->records.back().second.detail, transferFailure(row.step).message);
    const PucWasRecord held = phoneHolds();
    EXPECT_EQ(std::to_string(recordWord(held, 0)) + "," + std::to_string(recordWord(held, 1)),
              row.phoneHolds);

    const PendingAtConnect pending = rules.pendingAtConnect();
    EXPECT_EQ(pending.kind, PendingAtConnect::Kind::ThisPhone);
    ASSERT_TRUE(pending.pending);
    EXPECT_EQ(pending.pending->block, FileBlock);
    ASSERT_EQ(rules.write([] { return FileBlock; }).step, TransferStep::Done);
    EXPECT_EQ(rules.pendingAtConnect().kind, PendingAtConnect::Kind::None)
        << "a verified write ends it";
}

INSTANTIATE_TEST_SUITE_P(
    Steps, UnfinishedWrite,
    ::testing::Values(
        UnfinishedRow{"Erase", "ZDKTEST_FAIL", "WDeleteEeliteDataBlock", TransferStep::Erase,
                      "write-failed", WriteStep::Erase, "513,1027"},
        UnfinishedRow{"Write", "ZDKTEST_FAIL", "WWriteEeliteBlock", TransferStep::Write,
                      "write-failed", WriteStep::Write, "65535,65535"},
        UnfinishedRow{"Compare", "ZDKTEST_CORRUPT_WRITE", "yes", TransferStep::Verify,
                      "write-failed", WriteStep::Compare, "25956,26214"},
        UnfinishedRow{"ReadBack", "ZDKTEST_FAIL", "WReadEeliteBlock", TransferStep::ReadBack,
                      "read-back-failed", std::nullopt, "25956,26470"}),
    [](const ::testing::TestParamInfo<UnfinishedRow> &info) {
        return std::string(info.param.name);
    });

// Without a read-back (VerifyWrite=No) a write that went through is done,
// not verified; it ends a pending write all the same.
TEST_F(BlockRulesTest, AWriteNotReadBackIsRecordedAsDone) {
    session.VerifyWrite = false;
    connect();
    ASSERT_EQ(rules.write([] { return FileBlock; }).step, TransferStep::Done);
    EXPECT_EQ(journal->kinds(), (std::vector<std::string>{"read", "write-started", "write-done"}));
    const std::vector<std::string> all = calls();
    ASSERT_GE(all.size(), 2u);
    EXPECT_EQ(all[all.size() - 2], "WWriteEeliteBlock 7 67 20 1") << "nothing read back";
}

// The record of how a write ended cannot be stored: the caller is told, and
// the journal still says the write is pending, the side that loses nothing.
TEST_F(BlockRulesTest, AnEndThatCannotBeRecordedLeavesTheWritePending) {
    connect();
    journal->why = "the disk is full";
    journal->failing = RecordKind::WriteVerified;
    const WriteOutcome outcome = rules.write([] { return FileBlock; });
    EXPECT_EQ(outcome.step, TransferStep::Done);
    EXPECT_EQ(outcome.unrecorded, "the disk is full");
    EXPECT_EQ(phoneHolds(), FileBlock);
    EXPECT_EQ(rules.pendingAtConnect().kind, PendingAtConnect::Kind::ThisPhone);
}

// A pending write belongs to its phone only: another phone is not given it,
// and a phone that gives no serial is never given one, nor is its own
// unfinished write pending for anyone.
TEST_F(BlockRulesTest, APendingWriteIsOnlyItsOwnPhones) {
    connect();
    ::setenv("ZDKTEST_FAIL", "WWriteEeliteBlock", 1);
    ASSERT_TRUE(rules.write([] { return FileBlock; }).pending);
    ::unsetenv("ZDKTEST_FAIL");
    EXPECT_EQ(rules.pendingAtConnect().kind, PendingAtConnect::Kind::ThisPhone);

    session.FlashSerial = 0x77;
    EXPECT_EQ(rules.pendingAtConnect().kind, PendingAtConnect::Kind::None);
    session.FlashSerial.reset();
    EXPECT_EQ(rules.pendingAtConnect().kind, PendingAtConnect::Kind::None)
        << "a phone without a serial is not the phone the write was meant for";

    ::setenv("ZDKTEST_FAIL", "WWriteEeliteBlock", 1);
    const WriteOutcome unnamed = rules.write([] { return bytesFrom(60); });
    ::unsetenv("ZDKTEST_FAIL");
    EXPECT_TRUE(unnamed.pending);
    EXPECT_EQ(journal->records.back().first.serial, std::nullopt);
    EXPECT_EQ(rules.pendingAtConnect().kind, PendingAtConnect::Kind::None)
        << "nor is a phone without a serial given its own";
    session.FlashSerial = 0x12AB34;
    const PendingAtConnect first = rules.pendingAtConnect();
    ASSERT_TRUE(first.pending);
    EXPECT_EQ(first.pending->block, FileBlock) << "the first phone's values, not the unnamed one's";
}

// A block that cannot be kept as a backup is told at once, and the operation
// goes on (only the journal is waited on); so does one without a keeper,
// which keeps nothing and says nothing.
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
        EXPECT_EQ(rules.pendingAtConnect().kind, PendingAtConnect::Kind::None);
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
