// Records: the tables of kinds and steps, and a round trip of every field
// through the local journal.
#include "journal/local_journal.h"
#include "journal/record.h"
#include "tests/journal/journal_fixture.h"

#include <gtest/gtest.h>

using namespace vostrel;
using vsttest::blockFrom;
using vsttest::qs;
using vsttest::recordAt;

namespace {

// The first group of tests checks the functions that turn kinds and steps into text and back, and
// the rules for pending writes, new records and erased blocks. The second group appends records to
// a journal in a scratch database and reads them back by id and by unique id. Appending fills in
// fields of the record passed to it, so the comparison is made with that record after the call and
// not with the table row it came from.
struct KindRow {
    RecordKind kind;
    const char *stored;
    bool leavesPending;
    bool endsPending;
};

// A read neither leaves a write pending nor ends one, and no kind does both. Verified and done end
// it, while started and both failures leave it open. A new kind needs a row here to be covered.
const KindRow kindRows[] = {
    {RecordKind::Read, "read", false, false},
    {RecordKind::WriteStarted, "write-started", true, false},
    {RecordKind::WriteVerified, "write-verified", false, true},
    {RecordKind::WriteDone, "write-done", false, true},
    {RecordKind::WriteFailed, "write-failed", true, false},
    {RecordKind::ReadBackFailed, "read-back-failed", true, false},
};

TEST(RecordKinds, StoredTextsAndPendingRolesOfEveryKind) {
    for (const KindRow &row : kindRows) {
        SCOPED_TRACE(row.stored);
        EXPECT_EQ(recordKindText(row.kind), QLatin1String(row.stored));
        EXPECT_EQ(recordKindFromText(QLatin1String(row.stored)), row.kind);
        EXPECT_EQ(leavesWritePending(row.kind), row.leavesPending);
        EXPECT_EQ(endsWritePending(row.kind), row.endsPending);
    }
    // The match is exact: a capital letter, a shortened text or a trailing space is enough to make
    // a text unknown.
    for (const char *unknown : {"", "Read", "write", "write-started ", "verified"})
        EXPECT_FALSE(recordKindFromText(QLatin1String(unknown))) << unknown;
}

TEST(RecordKinds, StepsAndLabels) {
    for (const auto &[step, text] :
         {std::pair{WriteStep::Erase, "erase"}, std::pair{WriteStep::Write, "write"},
          std::pair{WriteStep::Compare, "compare"}}) {
        EXPECT_EQ(writeStepText(step), QLatin1String(text));
        EXPECT_EQ(writeStepFromText(QLatin1String(text)), step);
    }
    EXPECT_FALSE(writeStepFromText(QStringLiteral("verify")));
    // The step is added in brackets when there is one; without it the label is the bare kind, as
    // in the next check. Labels are not the stored texts: "write-failed" is shown as "write
    // failed".
    EXPECT_EQ(recordKindLabel(RecordKind::WriteFailed, WriteStep::Erase),
              QStringLiteral("write failed (erase)"));
    EXPECT_EQ(recordKindLabel(RecordKind::ReadBackFailed, std::nullopt),
              QStringLiteral("read-back failed"));
}

TEST(RecordKinds, MakeRecordStampsNowANewIdAndTheStepOfAFailedWriteOnly) {
    const QDateTime before = QDateTime::currentDateTimeUtc();
    const JournalRecord a = makeRecord(vsttest::testOrigin(), {1, 2, 3}, RecordKind::WriteFailed,
                                       blockFrom(1), WriteStep::Write, QStringLiteral("timeout"));
    // Passes the same step as the record above but with kind Read, to show that the step is
    // dropped unless the write failed.
    const JournalRecord b = makeRecord(vsttest::testOrigin(), {1, 2, 3}, RecordKind::Read,
                                       blockFrom(1), WriteStep::Write);
    EXPECT_FALSE(a.uuid.isNull());
    EXPECT_NE(a.uuid, b.uuid);
    // Allows the stamp to lie up to one millisecond before the time taken at the start.
    EXPECT_GE(a.time, before.addMSecs(-1));
    EXPECT_EQ(a.time.timeSpec(), Qt::UTC);
    EXPECT_EQ(a.failedStep, WriteStep::Write);
    EXPECT_EQ(b.failedStep, std::nullopt);
    EXPECT_EQ(a.detail, QStringLiteral("timeout"));
    EXPECT_EQ(a.origin, vsttest::testOrigin());
}

TEST(RecordKinds, ErasedBlock) {
    EXPECT_TRUE(isErasedBlock(vsttest::erasedBlock()));
    PucWasRecord almost = vsttest::erasedBlock();
    // One differing byte, 0xfe at index 19, must be enough for the block to count as not erased.
    almost[19] = 0xfe;
    EXPECT_FALSE(isErasedBlock(almost));
    // A value-initialised block is not an erased one, so a block nobody filled in is not mistaken
    // for erased memory.
    EXPECT_FALSE(isErasedBlock(PucWasRecord{}));
}

struct RoundTripRow {
    const char *name;
    JournalRecord record;
};

// Takes the record by value and returns the changed copy, so a table row can adjust single fields
// within one expression.
JournalRecord with(JournalRecord record, const std::function<void(JournalRecord &)> &change) {
    change(record);
    return record;
}

TEST(RecordRoundTrip, EveryFieldComesBackAsItWasStored) {
    // The rows go for values a database column could bend: absent numbers, the largest 32-bit
    // serial, a negative id, text beyond ASCII and empty origin fields.
    const RoundTripRow rows[] = {
        {"a read with the whole identity", recordAt(0x12ab34, RecordKind::Read, 0, blockFrom(100))},
        {"no serial, hardware id or software version",
         with(recordAt(std::nullopt, RecordKind::WriteStarted, 1, blockFrom(7)),
              [](JournalRecord &r) { r.phone = {}; })},
        {"the largest serial, a negative hardware id",
         with(recordAt(0xffffffffu, RecordKind::ReadBackFailed, 2, vsttest::erasedBlock()),
              [](JournalRecord &r) {
                  // A stored -1 must come back as -1 and stay distinct from the absent id of the
                  // row before.
                  r.phone.hardwareId = -1;
                  r.phone.softwareVersion = 255;
              })},
        {"a failed erase with the library's words",
         with(
             recordAt(5, RecordKind::WriteFailed, 3, blockFrom(1), WriteStep::Erase),
             [](JournalRecord &r) { r.detail = QStringLiteral("Zeitüberschreitung: no answer"); })},
        {"a read-back that differs",
         recordAt(5, RecordKind::WriteFailed, 4, blockFrom(2), WriteStep::Compare)},
        {"verified", recordAt(5, RecordKind::WriteVerified, 5, blockFrom(3))},
        {"done without read-back", recordAt(5, RecordKind::WriteDone, 6, PucWasRecord{})},
        {"imported from a backup, origin partly unknown",
         with(recordAt(5, RecordKind::WriteStarted, 7, blockFrom(9)),
              [](JournalRecord &r) {
                  // Source and origin are set by hand here, with two origin fields left empty,
                  // which must come back equal to what was stored.
                  r.source = QStringLiteral("0x5/20261222T101502.123Z-write.blk");
                  r.origin = {QStringLiteral("bench-9"), QStringLiteral("root"), {}, {}};
              })},
    };
    vsttest::ScratchDir scratch;
    LocalJournal journal({qs(scratch.file("records.db")), {}, 1000});
    ASSERT_FALSE(journal.open().error.failed());
    for (const RoundTripRow &row : rows) {
        SCOPED_TRACE(row.name);
        // A copy, because the rows are const and append writes the new id into the record it is
        // given.
        JournalRecord stored = row.record;
        const AppendResult appended = journal.append(stored);
        ASSERT_TRUE(appended.ok()) << appended.error.text.toStdString();
        EXPECT_GT(appended.id, 0);
        EXPECT_EQ(stored.id, appended.id);
        const RecordAnswer byId = journal.byId(appended.id);
        ASSERT_TRUE(byId.record);
        // The comparison covers the whole record including the id, which is why it uses the copy
        // that append has filled in.
        EXPECT_EQ(*byId.record, stored);
        const RecordAnswer byUuid = journal.byUuid(stored.uuid);
        ASSERT_TRUE(byUuid.record);
        EXPECT_EQ(*byUuid.record, stored);
    }
}

TEST(RecordRoundTrip, ARecordWithoutUniqueIdGetsOneAndAUniqueIdIsStoredOnce) {
    vsttest::ScratchDir scratch;
    LocalJournal journal({qs(scratch.file("records.db")), {}, 1000});
    JournalRecord record = recordAt(1, RecordKind::Read, 0, blockFrom(1));
    // A null id asks append to make one and to write it back into the record.
    record.uuid = QUuid();
    ASSERT_TRUE(journal.append(record).ok());
    EXPECT_FALSE(record.uuid.isNull());
    // The copy carries the unique id just given, so the second append must be refused.
    JournalRecord again = record;
    const AppendResult second = journal.append(again);
    EXPECT_FALSE(second.ok());
    // The refused append must leave nothing behind; asking for up to 10 leaves room for a second
    // record to show.
    EXPECT_EQ(journal.all(10).records.size(), 1u);
}

} // namespace
