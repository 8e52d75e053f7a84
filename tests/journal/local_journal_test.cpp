// The local journal: its folder, schema steps, queries, the pending rule,
// the import of backups, and what it does with a corrupt or planted file.
#include "journal/backup_import.h"
#include "journal/journal.h"
#include "journal/local_journal.h"
#include "journal/schema.h"
#include "tests/journal/journal_fixture.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QVariant>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sys/stat.h>
#include <unistd.h>

using namespace vostrel;
using vsttest::blockFrom;
using vsttest::erasedBlock;
using vsttest::qs;
using vsttest::recordAt;

namespace {

// Builds the options for the tests that drive LocalJournal directly; the later tests on Journal
// pass an origin as well.
LocalJournalOptions optionsFor(const std::string &path, const std::string &backups = {}) {
    return {qs(path), qs(backups), 1000};
}

using vsttest::RawDatabase;

// Two folder levels are missing under the scratch folder, so open() has to make both before SQLite
// can create the file.
TEST(LocalJournalFolder, MissingFoldersAreMadePrivateAndTheDatabaseUsesWriteAheadLogging) {
    vsttest::ScratchDir scratch;
    const std::string path = scratch.file("data/vostreltool/records.db");
    LocalJournal journal(optionsFor(path));
    const OpenReport report = journal.open();
    ASSERT_FALSE(report.error.failed()) << report.error.text.toStdString();
    EXPECT_TRUE(report.created);
    // Each level is checked, because a parent made on the way has to be as private as the last
    // folder. The mask 07777 keeps the setuid, setgid and sticky bits in the comparison, so 0700
    // also means that none of them is set.
    for (const char *folder : {"data", "data/vostreltool"}) {
        struct stat info {};
        ASSERT_EQ(::stat(scratch.file(folder).c_str(), &info), 0);
        EXPECT_EQ(info.st_mode & 07777, 0700u) << folder;
    }
    // Write-ahead logging is stored in the database file itself, so a separate connection that
    // never asked for it still reports "wal".
    RawDatabase raw(path);
    EXPECT_EQ(raw.value(QStringLiteral("PRAGMA journal_mode")).toString(), QStringLiteral("wal"));
    EXPECT_EQ(raw.value(QStringLiteral("PRAGMA user_version")).toInt(),
              newestVersion(localSchemaSteps()));
    // A second journal on the same path finds the file there and must not report it as made.
    LocalJournal again(optionsFor(path));
    EXPECT_FALSE(again.open().created);
}

// The path is worked out from two environment variables, so HOME is pinned to a known value and
// each row changes XDG_DATA_HOME alone. An empty value and a relative one both fall back to
// .local/share under HOME.
TEST(LocalJournalPath, DefaultFollowsAnAbsoluteXdgDataHomeOnly) {
    const QByteArray saved = qgetenv("XDG_DATA_HOME");
    const QByteArray savedHome = qgetenv("HOME");
    qputenv("HOME", "/home/tech");
    const struct {
        const char *xdg;
        const char *expected;
    } rows[] = {
        {"/srv/data", "/srv/data/vostreltool/records.db"},
        {"", "/home/tech/.local/share/vostreltool/records.db"},
        {"relative/data", "/home/tech/.local/share/vostreltool/records.db"},
    };
    // The loop uses EXPECT and not ASSERT, so a failing row does not return early and the two
    // variables are still put back for the tests that run later in this process.
    for (const auto &row : rows) {
        qputenv("XDG_DATA_HOME", row.xdg);
        EXPECT_EQ(defaultJournalPath(), QLatin1String(row.expected)) << row.xdg;
    }
    qputenv("XDG_DATA_HOME", saved);
    qputenv("HOME", savedHome);
}

// Builds a version 1 database by hand, opens it with the journal, and checks that the old record
// survives and that the table added by step 2 can be used.
TEST(LocalJournalSchema, ADatabaseOfTheFirstStepIsBroughtUpToDateKeepingItsRecords) {
    vsttest::ScratchDir scratch;
    const std::string path = scratch.file("records.db");
    const JournalRecord old = recordAt(0x77, RecordKind::Read, 0, blockFrom(40));
    {
        // What the tool of schema version 1 left behind.
        RawDatabase raw(path);
        ASSERT_TRUE(raw.opened());
        ASSERT_TRUE(raw.exec(QStringLiteral("PRAGMA journal_mode=WAL")));
        // The tables come from the first entry of the real schema steps, not from a copy in the
        // test. Changing that first step therefore changes what this test takes for an old
        // database.
        for (const char *statement : localSchemaSteps().front().statements)
            ASSERT_TRUE(raw.exec(QString::fromLatin1(statement))) << statement;
        // The version number has to be written by hand, since running the statements does not set
        // it. Without it the file would say 0 although the tables of step 1 are already there.
        ASSERT_TRUE(raw.exec(QStringLiteral("PRAGMA user_version=1")));
        // The row is written as plain SQL, so the test does not depend on the journal's own
        // insert. 119 is 0x77, the serial of `old`; the time is in milliseconds since the epoch,
        // and the 20 block bytes go in as a hexadecimal blob literal.
        ASSERT_TRUE(raw.exec(
            QStringLiteral("INSERT INTO records (uuid, serial, time_ms, host, user_name, program, "
                           "program_version, kind, block) VALUES ('%1', 119, %2, 'bench-1', "
                           "'tech', 'vostrel', '1.1', 'read', X'%3')")
                .arg(old.uuid.toString(QUuid::WithoutBraces))
                .arg(old.time.toMSecsSinceEpoch())
                .arg(QString::fromLatin1(
                    QByteArray(reinterpret_cast<const char *>(old.block.data()), 20).toHex()))));
        // Proves the starting point: the table of step 2 does not exist yet, so the unsentCount
        // calls below can succeed only if open() ran that step.
        ASSERT_FALSE(raw.exec(QStringLiteral("SELECT * FROM shop_progress")));
    }
    // Backups are indexed when a database is made, not when one is brought
    // up to date.
    std::filesystem::create_directories(scratch.file("backups/0x77"));
    // The backup lies in the folder of the same phone, serial 0x77. Had it been imported, the
    // history below would hold two records instead of one.
    scratch.write("backups/0x77/20261222T101502.123Z-read.blk", std::string(20, '\x01'));
    LocalJournal journal(optionsFor(path, scratch.file("backups")));
    const OpenReport report = journal.open();
    ASSERT_FALSE(report.error.failed()) << report.error.text.toStdString();
    EXPECT_FALSE(report.created);
    EXPECT_EQ(report.imported, 0);
    const RecordsAnswer history = journal.history(0x77, 10);
    ASSERT_EQ(history.records.size(), 1u);
    EXPECT_EQ(history.records[0].uuid, old.uuid);
    EXPECT_EQ(history.records[0].block, old.block);
    // Step 2's table works.
    EXPECT_EQ(journal.unsentCount(QStringLiteral("shop")).count, 1);
    // Marking the record's id as sent to "shop" takes the unsent count from 1 to 0, which
    // exercises both writing and reading the progress.
    EXPECT_FALSE(journal.markSent(QStringLiteral("shop"), history.records[0].id).failed());
    EXPECT_EQ(journal.unsentCount(QStringLiteral("shop")).count, 0);
    RawDatabase raw(path);
    // The version is a literal here, while the folder test above asks newestVersion(). Adding a
    // third schema step means changing this number.
    EXPECT_EQ(raw.value(QStringLiteral("PRAGMA user_version")).toInt(), 2);
}

// A version higher than the tool knows is an error of its own and not corruption: the file is
// neither moved aside nor written to, and appends are refused as well.
TEST(LocalJournalSchema, ADatabaseOfANewerToolIsLeftAsItIs) {
    vsttest::ScratchDir scratch;
    const std::string path = scratch.file("records.db");
    {
        // The block closes this connection before the journal opens the file, so the journal meets
        // a database at rest with version 99 and one table it does not know.
        RawDatabase raw(path);
        ASSERT_TRUE(raw.exec(QStringLiteral("CREATE TABLE future (x)")));
        ASSERT_TRUE(raw.exec(QStringLiteral("PRAGMA user_version=99")));
    }
    LocalJournal journal(optionsFor(path));
    const OpenReport report = journal.open();
    EXPECT_EQ(report.error.kind, JournalError::Kind::Other);
    EXPECT_TRUE(report.error.text.contains(QStringLiteral("newer version")))
        << report.error.text.toStdString();
    EXPECT_TRUE(report.movedAside.isEmpty());
    JournalRecord record = recordAt(1, RecordKind::Read, 0, blockFrom(1));
    EXPECT_FALSE(journal.append(record).ok());
    // Looks again over a fresh connection after the refused append, to show that both the version
    // and the unknown table are still in the file.
    RawDatabase raw(path);
    EXPECT_EQ(raw.value(QStringLiteral("PRAGMA user_version")).toInt(), 99);
    EXPECT_TRUE(raw.exec(QStringLiteral("SELECT * FROM future")));
}

// Gives each test an empty journal of its own. The scratch folder is declared before the journal
// because the journal's path is taken from it; members are destroyed in reverse, so the journal is
// gone before its folder object.
class JournalQueries : public ::testing::Test {
  protected:
    // A fatal failure in SetUp makes GoogleTest skip the test body, so no query runs on a journal
    // that did not open.
    void SetUp() override { ASSERT_FALSE(journal.openReport().error.failed()); }
    // ASSERT_TRUE returns from this helper alone, not from the calling test. After a failed append
    // the test goes on, with the failure already recorded.
    void add(JournalRecord record) {
        const AppendResult result = journal.append(record);
        ASSERT_TRUE(result.ok()) << result.error.text.toStdString();
    }
    vsttest::ScratchDir scratch;
    Journal journal{{qs(scratch.file("records.db")), {}, {}, vsttest::testOrigin(), 1000}};
};

// The fourth record is appended after the third but carries an earlier time, second 2 against
// second 3. Ordering by time gives the blocks 3, 4, 1, while ordering by insertion would give 4,
// 3, 1.
TEST_F(JournalQueries, HistoryIsOnePhonesNewestFirstWithinItsLimit) {
    add(recordAt(1, RecordKind::Read, 0, blockFrom(1)));
    add(recordAt(2, RecordKind::Read, 1, blockFrom(2)));
    add(recordAt(1, RecordKind::WriteStarted, 3, blockFrom(3)));
    add(recordAt(1, RecordKind::WriteVerified, 2, blockFrom(4))); // an earlier clock
    add(recordAt(std::nullopt, RecordKind::Read, 4, blockFrom(5)));
    const RecordsAnswer history = journal.history(1, 10);
    EXPECT_EQ(history.shop, ShopPart::NotAsked);
    ASSERT_EQ(history.records.size(), 3u);
    EXPECT_EQ(history.records[0].block, blockFrom(3));
    EXPECT_EQ(history.records[1].block, blockFrom(4));
    EXPECT_EQ(history.records[2].block, blockFrom(1));
    EXPECT_EQ(journal.history(1, 2).records.size(), 2u);
    // A negative limit means no limit: all three records of the phone come back.
    EXPECT_EQ(journal.history(1, -1).records.size(), 3u);
    // The last record follows the same order as the history: block 3, although block 4 was
    // appended later.
    EXPECT_EQ(journal.last(1).record->block, blockFrom(3));
    EXPECT_FALSE(journal.last(3).record);
    const RecordsAnswer all = journal.all(100);
    ASSERT_EQ(all.records.size(), 5u);
    // The record without a serial belongs to no phone's history but does appear among all records,
    // here first because its time, second 4, is the newest.
    EXPECT_EQ(all.records[0].phone.serial, std::nullopt);
    EXPECT_EQ(journal.all(2).records.size(), 2u);
}

// This overload of append takes no finished record: the caller gives phone, kind, block, step and
// detail, and the journal adds its own origin. Reading the row back by id checks that each of
// these fields survives storage.
TEST_F(JournalQueries, AppendStampsTheJournalsOrigin) {
    const AppendResult result = journal.append({0x99, 3, 4}, RecordKind::WriteFailed, blockFrom(8),
                                               WriteStep::Erase, QStringLiteral("no answer"));
    ASSERT_TRUE(result.ok());
    const RecordAnswer got = journal.byId(result.id);
    ASSERT_TRUE(got.record);
    EXPECT_EQ(got.record->origin, vsttest::testOrigin());
    EXPECT_EQ(got.record->phone, (PhoneIdentity{0x99, 3, 4}));
    EXPECT_EQ(got.record->failedStep, WriteStep::Erase);
    EXPECT_EQ(got.record->detail, QStringLiteral("no answer"));
    // An id that was not handed out gives an answer without a record.
    EXPECT_FALSE(journal.byId(result.id + 1).record);
}

// One record of a pending-rule scenario, written briefly; the test below turns it into a full
// JournalRecord with a time and a block.
struct Step {
    std::optional<uint32_t> serial;
    RecordKind kind;
    // Which step of the write went wrong; the rows set it for WriteFailed records.
    std::optional<WriteStep> failed = {};
    // Makes the test give the record a source, as a record indexed from a backup has.
    bool imported = false;
    int second = 0; // after the one before; 0: the same millisecond
};

struct PendingRow {
    const char *name;
    std::vector<Step> steps;
    // The step (its index) whose record is pending for serial 1, or -1.
    int pending;
};

// The serial the rule is asked about. The rows use 2 for another phone, and 3 is kept free as a
// phone that is never written.
constexpr uint32_t phone = 1;

// The rule the rows spell out: skip reads and imported records, then take the phone's newest
// remaining record. WriteVerified and WriteDone end the matter; WriteStarted, WriteFailed and
// ReadBackFailed are themselves the pending record. For example, started then failed at the erase
// gives index 1, the failure, while started followed by a plain read stays at index 0.
const PendingRow pendingRows[] = {
    {"nothing recorded", {}, -1},
    {"reads only", {{phone, RecordKind::Read}, {phone, RecordKind::Read, {}, false, 1}}, -1},
    {"a write started, never ended",
     {{phone, RecordKind::Read}, {phone, RecordKind::WriteStarted, {}, false, 1}},
     1},
    {"started then verified",
     {{phone, RecordKind::WriteStarted}, {phone, RecordKind::WriteVerified, {}, false, 1}},
     -1},
    {"started then done without a read-back",
     {{phone, RecordKind::WriteStarted}, {phone, RecordKind::WriteDone, {}, false, 1}},
     -1},
    {"the erase failed",
     {{phone, RecordKind::WriteStarted},
      {phone, RecordKind::WriteFailed, WriteStep::Erase, false, 1}},
     1},
    {"the write failed",
     {{phone, RecordKind::WriteStarted},
      {phone, RecordKind::WriteFailed, WriteStep::Write, false, 1}},
     1},
    {"the read-back differed",
     {{phone, RecordKind::WriteStarted},
      {phone, RecordKind::WriteFailed, WriteStep::Compare, false, 1}},
     1},
    {"the read-back failed",
     {{phone, RecordKind::WriteStarted}, {phone, RecordKind::ReadBackFailed, {}, false, 1}},
     1},
    {"an erased block read at the next connect does not end it",
     {{phone, RecordKind::WriteStarted}, {phone, RecordKind::Read, {}, false, 5}},
     0},
    {"a failed write ended by a verified one",
     {{phone, RecordKind::WriteFailed, WriteStep::Write},
      {phone, RecordKind::WriteStarted, {}, false, 1},
      {phone, RecordKind::WriteVerified, {}, false, 1}},
     -1},
    {"verified, then a new write started",
     {{phone, RecordKind::WriteVerified}, {phone, RecordKind::WriteStarted, {}, false, 1}},
     1},
    {"started and verified within one millisecond",
     {{phone, RecordKind::WriteStarted}, {phone, RecordKind::WriteVerified}},
     -1},
    {"another phone's write",
     {{phone, RecordKind::WriteVerified}, {2, RecordKind::WriteStarted, {}, false, 1}},
     -1},
    {"a write to a phone with no serial is nobody's",
     {{std::nullopt, RecordKind::WriteStarted}},
     -1},
    {"a write backup imported is not pending", {{phone, RecordKind::WriteStarted, {}, true}}, -1},
    {"an imported backup does not end a pending write",
     {{phone, RecordKind::WriteStarted},
      {phone, RecordKind::Read, {}, true, 1},
      {phone, RecordKind::WriteStarted, {}, true, 1}},
     0},
};

// Each row gets a fresh journal, so records of one scenario cannot decide the next.
TEST(PendingRule, TheNewestWriteRecordOfThePhoneDecides) {
    for (const PendingRow &row : pendingRows) {
        SCOPED_TRACE(row.name);
        vsttest::ScratchDir scratch;
        Journal journal({qs(scratch.file("records.db")), {}, {}, vsttest::testOrigin(), 1000});
        std::vector<JournalRecord> made;
        int second = 0;
        for (std::size_t i = 0; i < row.steps.size(); ++i) {
            const Step &step = row.steps[i];
            // Times add up from step to step. A step with 0 shares its predecessor's millisecond,
            // and then the order of appending has to decide: started and verified at the same time
            // must count as verified.
            second += step.second;
            // Each step has a block of its own, words from 100 for the first and from 200 for the
            // second, so returning the wrong record cannot pass as the right one.
            JournalRecord record =
                recordAt(step.serial, step.kind, second,
                         blockFrom(static_cast<uint16_t>(100 * (i + 1))), step.failed);
            // A source is what sets an imported record apart; its kind is left unchanged, so an
            // imported WriteStarted looks like a real one in all else.
            if (step.imported)
                record.source = QStringLiteral("0x1/backup.blk");
            ASSERT_TRUE(journal.append(record).ok());
            // Copied after the append, so that the comparison below uses the record as append left
            // it.
            made.push_back(record);
        }
        const RecordAnswer pending = journal.pendingWrite(phone);
        EXPECT_FALSE(pending.error.failed());
        if (row.pending < 0) {
            // The streamed message is evaluated only when the expectation fails, which is when a
            // record is present, so reading its kind does not touch an empty optional.
            EXPECT_FALSE(pending.record) << recordKindText(pending.record->kind).toStdString();
        } else {
            ASSERT_TRUE(pending.record);
            EXPECT_EQ(*pending.record, made[static_cast<std::size_t>(row.pending)]);
        }
        // Nothing is ever pending for another phone than the one written.
        EXPECT_FALSE(journal.pendingWrite(3).record);
    }
}

struct KnownRow {
    const char *name;
    std::vector<std::pair<RecordKind, PucWasRecord>> records; // oldest first, serial 1
    std::optional<PucWasRecord> known;
};

// The newest block known to have been on the phone comes from a Read or a WriteVerified whose
// block is not erased. Anything else is passed over in favour of an older record: a read of block
// 1 followed by WriteDone with block 3 still gives block 1.
TEST(NewestKnownBlock, AReadOrAVerifiedWriteThatIsNotErased) {
    const KnownRow rows[] = {
        {"nothing", {}, std::nullopt},
        {"a read, then a verified write",
         {{RecordKind::Read, blockFrom(1)}, {RecordKind::WriteVerified, blockFrom(2)}},
         blockFrom(2)},
        {"an erased block read after a verified write",
         {{RecordKind::WriteVerified, blockFrom(2)}, {RecordKind::Read, erasedBlock()}},
         blockFrom(2)},
        {"a write not read back is not known to be there",
         {{RecordKind::Read, blockFrom(1)}, {RecordKind::WriteDone, blockFrom(3)}},
         blockFrom(1)},
        {"neither a started nor a failed write",
         {{RecordKind::Read, blockFrom(1)},
          {RecordKind::WriteStarted, blockFrom(4)},
          {RecordKind::ReadBackFailed, blockFrom(4)}},
         blockFrom(1)},
        {"only erased reads", {{RecordKind::Read, erasedBlock()}}, std::nullopt},
    };
    for (const KnownRow &row : rows) {
        SCOPED_TRACE(row.name);
        vsttest::ScratchDir scratch;
        Journal journal({qs(scratch.file("records.db")), {}, {}, vsttest::testOrigin(), 1000});
        int second = 0;
        // The counter is raised for each record, so the times are distinct and the last one listed
        // is the newest.
        for (const auto &[kind, block] : row.records) {
            JournalRecord record = recordAt(1, kind, ++second, block);
            ASSERT_TRUE(journal.append(record).ok());
        }
        // A good read of another phone, newer than all the rest. A lookup that ignored the serial
        // would return block 50, even in the row where phone 1 has no records.
        JournalRecord other = recordAt(2, RecordKind::Read, ++second, blockFrom(50));
        ASSERT_TRUE(journal.append(other).ok());
        const RecordAnswer known = journal.newestKnownBlock(1);
        EXPECT_EQ(known.record.has_value(), row.known.has_value());
        // Where only one side has a value, the check above has already reported it, and the blocks
        // are not compared, so an empty optional is not read.
        if (known.record && row.known) {
            EXPECT_EQ(known.record->block, *row.known);
        }
    }
}

// A backup folder as block/backups.cpp leaves it.
class BackupTree {
  public:
    // Plants four backups that can be imported and several things that cannot. Of the latter, the
    // text file and the short block inside a phone's folder are expected in the report's skipped
    // list; the folder that names no phone, the file beside the folders and the symbolic link are
    // passed over without a mention.
    explicit BackupTree(const vsttest::ScratchDir &scratch) : root(scratch.file("backups")) {
        write("0x12ab34/20261222T101502.123Z-read.blk", blockFrom(1));
        write("0x12ab34/20261222T101503.000Z-write.blk", blockFrom(2));
        // Same kind and same millisecond as the one before, told apart by the number at the end;
        // both have to be imported.
        write("0x12ab34/20261222T101503.000Z-write-2.blk", blockFrom(3));
        write("unknown/20261222T090000.000Z-read.blk", blockFrom(4));
        writeText("0x12ab34/notes.txt", "not a block");
        // The name is valid but the content is 19 bytes, one short of a block's 20, so the size
        // has to be checked as well as the name.
        writeText("0x12ab34/20261222T101504.000Z-read.blk", std::string(19, 'x'));
        write("not-a-phone/20261222T101502.123Z-read.blk", blockFrom(5));
        writeText("elsewhere.blk", std::string(20, 'z'));
        // The link has a valid backup name and points to a file of exactly 20 bytes. An import
        // that followed it would take in a fifth record.
        std::filesystem::create_symlink(root + "/elsewhere.blk",
                                        root + "/0x12ab34/20261222T101505.000Z-read.blk");
    }
    void write(const std::string &name, const PucWasRecord &block) {
        writeText(name, std::string(reinterpret_cast<const char *>(block.data()), 20));
    }
    // Makes the parent folders first, as an output stream does not. The stream is a temporary, so
    // the file is closed by the end of the statement and can be read straight away.
    void writeText(const std::string &name, const std::string &bytes) {
        std::filesystem::create_directories(std::filesystem::path(root + "/" + name).parent_path());
        std::ofstream(root + "/" + name, std::ios::binary) << bytes;
    }
    // Every file with its bytes and modification time, to show none changed.
    std::map<std::string, std::pair<std::string, std::filesystem::file_time_type>>
    snapshot() const {
        std::map<std::string, std::pair<std::string, std::filesystem::file_time_type>> files;
        // is_regular_file() follows symbolic links, so the link has to be ruled out by a check of
        // its own.
        for (const auto &entry : std::filesystem::recursive_directory_iterator(root))
            if (entry.is_regular_file() && !entry.is_symlink()) {
                std::ifstream in(entry.path(), std::ios::binary);
                files[entry.path()] = {std::string(std::istreambuf_iterator<char>(in), {}),
                                       entry.last_write_time()};
            }
        return files;
    }
    std::string root;
};

// The parsers must match the whole name, since what they accept becomes a record's time, kind and
// serial.
TEST(BackupNames, FileAndFolderNames) {
    const auto read = parseBackupFileName(QStringLiteral("20261222T101502.123Z-read.blk"));
    ASSERT_TRUE(read);
    EXPECT_EQ(read->kind, RecordKind::Read);
    EXPECT_EQ(read->time, QDateTime(QDate(2026, 12, 22), QTime(10, 15, 2, 123), Qt::UTC));
    // The number after "write" does not affect the result: the backup of a write counts as
    // WriteStarted, as nothing in its name tells how the write ended.
    const auto write = parseBackupFileName(QStringLiteral("20261222T101502.123Z-write-12.blk"));
    ASSERT_TRUE(write);
    EXPECT_EQ(write->kind, RecordKind::WriteStarted);
    // In order: a trailing character, missing milliseconds, month 13, a leading character, an
    // unknown kind, and a dash without a number after it.
    for (const char *bad : {"20261222T101502.123Z-read.blk~", "20261222T101502Z-read.blk",
                            "20261322T101502.123Z-read.blk", "x20261222T101502.123Z-read.blk",
                            "20261222T101502.123Z-verified.blk", "20261222T101502.123Z-read-.blk"})
        EXPECT_FALSE(parseBackupFileName(QLatin1String(bad))) << bad;
    EXPECT_EQ(parseBackupFolderName(QStringLiteral("0x12ab34")).serial, 0x12ab34u);
    // The largest serial that fits 32 bits is still valid.
    EXPECT_TRUE(parseBackupFolderName(QStringLiteral("0xffffffff")).valid);
    const BackupFolderName unknown = parseBackupFolderName(QStringLiteral("unknown"));
    EXPECT_TRUE(unknown.valid);
    EXPECT_FALSE(unknown.serial);
    // In order: no digits, nine digits, a capital X, no prefix, capital digits, and text after
    // "unknown".
    for (const char *bad : {"0x", "0x123456789", "0X12", "12ab34", "0x12AB34", "unknown2"})
        EXPECT_FALSE(parseBackupFolderName(QLatin1String(bad)).valid) << bad;
}

TEST(BackupImport, BackupsAreIndexedOnceWhenTheDatabaseIsMadeAndLeftUntouched) {
    vsttest::ScratchDir scratch;
    BackupTree tree(scratch);
    // Taken before the journal exists, so that any change the import makes to the files would show
    // in the comparison further down.
    const auto before = tree.snapshot();
    Journal journal(
        {qs(scratch.file("records.db")), qs(tree.root), {}, vsttest::testOrigin(), 1000});
    const OpenReport &report = journal.openReport();
    ASSERT_FALSE(report.error.failed()) << report.error.text.toStdString();
    EXPECT_TRUE(report.created);
    EXPECT_EQ(report.imported, 4);
    // The whole list is compared, names relative to the backup folder and in sorted order, so an
    // additional entry would fail too.
    EXPECT_EQ(report.skipped, QStringList({QStringLiteral("0x12ab34/20261222T101504.000Z-read.blk"),
                                           QStringLiteral("0x12ab34/notes.txt")}));
    const RecordsAnswer history = journal.history(0x12ab34, 10);
    ASSERT_EQ(history.records.size(), 3u);
    // Newest first puts the read of 10:15:02.123 last, at index 2. The two writes share the time
    // 10:15:03.000, so the loop below checks their kind without relying on which comes first.
    EXPECT_EQ(history.records[2].kind, RecordKind::Read);
    EXPECT_EQ(history.records[2].block, blockFrom(1));
    EXPECT_EQ(history.records[2].time,
              QDateTime(QDate(2026, 12, 22), QTime(10, 15, 2, 123), Qt::UTC));
    EXPECT_EQ(history.records[2].source, QStringLiteral("0x12ab34/20261222T101502.123Z-read.blk"));
    // The user is expected to be the owner the file system reports, not the "tech" of the
    // journal's origin.
    EXPECT_EQ(history.records[2].origin.user, QFileInfo(qs(tree.root + "/0x12ab34")).owner());
    for (int i : {0, 1})
        EXPECT_EQ(history.records[static_cast<std::size_t>(i)].kind, RecordKind::WriteStarted);
    // The newest records of this phone are of kind WriteStarted, yet none is pending, because they
    // came from backups. For the same reason of kind, the newest known block is the older read.
    EXPECT_FALSE(journal.pendingWrite(0x12ab34).record);
    EXPECT_EQ(journal.newestKnownBlock(0x12ab34).record->block, blockFrom(1));
    const RecordsAnswer all = journal.all(10);
    ASSERT_EQ(all.records.size(), 4u);
    EXPECT_EQ(all.records[3].phone.serial, std::nullopt); // the "unknown" folder's
    EXPECT_EQ(tree.snapshot(), before);

    // Opened again: no second import. A new backup is not indexed either.
    tree.write("0x12ab34/20261223T000000.000Z-read.blk", blockFrom(6));
    // The tree now holds five importable backups, but the database already exists, so the count
    // stays at four.
    Journal again({qs(scratch.file("records.db")), qs(tree.root), {}, vsttest::testOrigin(), 1000});
    EXPECT_EQ(again.openReport().imported, 0);
    EXPECT_EQ(again.all(10).records.size(), 4u);
}

// The ids have to follow from the backup itself. Random ones would differ between the two
// databases, and the same backup would then count as two records wherever journals are merged.
TEST(BackupImport, TheSameBackupGivesTheSameUniqueIdInEveryDatabase) {
    vsttest::ScratchDir scratch;
    BackupTree tree(scratch);
    Journal first({qs(scratch.file("one.db")), qs(tree.root), {}, vsttest::testOrigin(), 1000});
    Journal second({qs(scratch.file("two.db")), qs(tree.root), {}, vsttest::testOrigin(), 1000});
    const auto uuids = [](Journal &journal) {
        std::set<QString> ids;
        for (const JournalRecord &record : journal.all(10).records)
            ids.insert(record.uuid.toString());
        return ids;
    };
    // Checked first because two empty sets would also be equal; four distinct ids show that both
    // the import and the ids work.
    EXPECT_EQ(uuids(first).size(), 4u);
    EXPECT_EQ(uuids(first), uuids(second));
}

// Gives an empty string when the file cannot be opened, so a missing file fails the comparisons
// with known content below.
std::string readAll(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// The damage is met while opening here. open() still succeeds: it renames the file and its log,
// makes an empty database at the old path and reports where the old file went.
TEST(CorruptJournal, AFileThatIsNoDatabaseIsMovedAsideWithItsCompanionsAndANewOneMade) {
    vsttest::ScratchDir scratch;
    const std::string path = scratch.file("records.db");
    const std::string garbage(8192, '\x5a');
    scratch.write("records.db", garbage);
    scratch.write("records.db-wal", "not a log");
    LocalJournal journal(optionsFor(path));
    const OpenReport report = journal.open();
    ASSERT_FALSE(report.error.failed()) << report.error.text.toStdString();
    EXPECT_TRUE(report.created);
    const std::string aside = report.movedAside.toStdString();
    // rfind with position 0 can match only at the start, so this tests that the new name begins
    // with the old path and ".corrupt-".
    EXPECT_EQ(aside.rfind(path + ".corrupt-", 0), 0u) << aside;
    EXPECT_EQ(readAll(aside), garbage);
    // The log keeps its "-wal" ending after the new name, which is how SQLite pairs a log with its
    // database.
    EXPECT_EQ(readAll(aside + "-wal"), "not a log");
    JournalRecord record = recordAt(1, RecordKind::Read, 0, blockFrom(1));
    EXPECT_TRUE(journal.append(record).ok());
    EXPECT_EQ(journal.all(10).records.size(), 1u);
}

// The damage is placed so that open() does not notice it and the first append does. The append
// then has to move the file, make a new one and store the record, all in one call.
TEST(CorruptJournal, CorruptionMetByAnAppendMovesTheFileAsideAndTheRecordGoesIntoANewOne) {
    vsttest::ScratchDir scratch;
    const std::string path = scratch.file("records.db");
    {
        LocalJournal journal(optionsFor(path));
        // Fills the table well beyond its first pages: 400 details of 200 characters are 80,000
        // characters, about 20 pages of 4096 bytes.
        for (int i = 0; i < 400; ++i) {
            JournalRecord record = recordAt(1, RecordKind::Read, i, blockFrom(1));
            record.detail = QString(200, QLatin1Char('d'));
            ASSERT_TRUE(journal.append(record).ok());
        }
        RawDatabase raw(path);
        // Copies the log into the main file and empties it. Pages left in the log would be read in
        // place of those overwritten below, and could hide the damage.
        ASSERT_TRUE(raw.exec(QStringLiteral("PRAGMA wal_checkpoint(TRUNCATE)")));
    }
    // Every page after the first two (the header and the schema) overwritten.
    {
        // Opened for reading and writing together, since opening for output alone would cut the
        // file to nothing.
        std::fstream file(path, std::ios::in | std::ios::out | std::ios::binary);
        // Skips 8192 bytes, two pages of 4096. The offsets here count on that page size.
        file.seekp(2 * 4096);
        const std::string noise(4096, '\xa5');
        for (int page = 2; page < 40; ++page)
            file.write(noise.data(), static_cast<std::streamsize>(noise.size()));
    }
    LocalJournal journal(optionsFor(path));
    // Opening has to succeed, or the append below would not be the one to meet the damage.
    ASSERT_FALSE(journal.open().error.failed());
    JournalRecord record = recordAt(2, RecordKind::WriteStarted, 1000, blockFrom(9));
    const AppendResult result = journal.append(record);
    ASSERT_TRUE(result.ok()) << result.error.text.toStdString();
    EXPECT_FALSE(result.movedAside.isEmpty());
    EXPECT_TRUE(QFileInfo::exists(result.movedAside));
    const RecordsAnswer all = journal.all(10);
    // The new database starts with this one record; the earlier ones are not carried over.
    ASSERT_EQ(all.records.size(), 1u);
    EXPECT_EQ(all.records[0].uuid, record.uuid);
}

// Renaming does not disturb files already open, so without a check the journal would go on writing
// into the renamed database. The append has to notice that its path no longer leads to the file it
// holds.
TEST(CorruptJournal, ADatabaseMovedAsideByAnotherProgramIsOpenedAnew) {
    vsttest::ScratchDir scratch;
    const std::string path = scratch.file("records.db");
    LocalJournal journal(optionsFor(path));
    JournalRecord first = recordAt(1, RecordKind::Read, 0, blockFrom(1));
    ASSERT_TRUE(journal.append(first).ok());
    // The log and the shared-memory file exist while the journal has the database open, and all
    // three are moved. rename throws if one is missing.
    for (const char *suffix : {"", "-wal", "-shm"})
        std::filesystem::rename(path + suffix, path + ".corrupt-x" + suffix);
    JournalRecord second = recordAt(1, RecordKind::Read, 1, blockFrom(2));
    ASSERT_TRUE(journal.append(second).ok());
    // A new journal goes by the path alone, so it shows what the file now there contains: the
    // second record and not the first.
    LocalJournal reader(optionsFor(path));
    const RecordsAnswer all = reader.all(10);
    ASSERT_EQ(all.records.size(), 1u);
    EXPECT_EQ(all.records[0].uuid, second.uuid);
}

struct UnsafeRow {
    const char *name;
    std::function<void(const vsttest::ScratchDir &)> plant;
};

// Each row puts something other than a regular file where the database or its log belongs. Opening
// and appending must both answer UnsafePath, and whatever a link points to must be neither changed
// nor created.
TEST(UnsafeJournalPath, ALinkOrAnotherKindOfFileWhereTheDatabaseGoesIsRefusedAndNotFollowed) {
    const UnsafeRow rows[] = {
        {"a symbolic link to a file",
         [](const vsttest::ScratchDir &s) {
             // The known content is what reveals a write through the link.
             s.write("target", "precious");
             std::filesystem::create_symlink(s.file("target"), s.file("records.db"));
         }},
        {"a dangling symbolic link",
         [](const vsttest::ScratchDir &s) {
             // The target does not exist. Creating the database through the link would make it.
             std::filesystem::create_symlink(s.file("target"), s.file("records.db"));
         }},
        {"a folder",
         [](const vsttest::ScratchDir &s) {
             std::filesystem::create_directory(s.file("records.db"));
         }},
        {"a named pipe",
         [](const vsttest::ScratchDir &s) { ::mkfifo(s.file("records.db").c_str(), 0600); }},
        {"a symbolic link where the log goes",
         [](const vsttest::ScratchDir &s) {
             s.write("target", "precious");
             // The database path itself is free here; the link waits where SQLite would put its
             // log, so the companions have to be checked too.
             std::filesystem::create_symlink(s.file("target"), s.file("records.db-wal"));
         }},
    };
    for (const UnsafeRow &row : rows) {
        SCOPED_TRACE(row.name);
        vsttest::ScratchDir scratch;
        row.plant(scratch);
        LocalJournal journal(optionsFor(scratch.file("records.db")));
        const OpenReport report = journal.open();
        EXPECT_EQ(report.error.kind, JournalError::Kind::UnsafePath);
        EXPECT_TRUE(report.error.text.contains(qs(scratch.file("records.db"))))
            << report.error.text.toStdString();
        JournalRecord record = recordAt(1, RecordKind::Read, 0, blockFrom(1));
        EXPECT_EQ(journal.append(record).error.kind, JournalError::Kind::UnsafePath);
        // Looked at after the attempts to open and append. Had the dangling link been followed,
        // the target would exist by now and fail the content check, as it would not read
        // "precious".
        const bool hadTarget =
            std::filesystem::exists(std::filesystem::symlink_status(scratch.file("target"))) &&
            std::filesystem::is_regular_file(scratch.file("target"));
        if (hadTarget) {
            EXPECT_EQ(scratch.read("target"), "precious");
        } else {
            EXPECT_FALSE(std::filesystem::exists(scratch.file("target")));
        }
    }
}

TEST(MergeRecords, EachRecordOnceTheLocalCopyFirstNewestFirst) {
    JournalRecord a = recordAt(1, RecordKind::Read, 0, blockFrom(1));
    a.id = 1;
    JournalRecord b = recordAt(1, RecordKind::WriteStarted, 2, blockFrom(2));
    b.id = 2;
    JournalRecord c = recordAt(1, RecordKind::WriteVerified, 1, blockFrom(3)); // shop only
    // The shop's copy of b keeps its unique id but not the local row id, so the two can be
    // recognised as one record by the unique id.
    JournalRecord bInShop = b;
    bInShop.id = 0;
    const std::vector<JournalRecord> merged = mergeNewestFirst({a, b}, {bInShop, c}, 10);
    // Four records go in and three come out, as b is in both lists. By time the order is b at
    // second 2, c at second 1, a at second 0.
    ASSERT_EQ(merged.size(), 3u);
    EXPECT_EQ(merged[0], b);
    EXPECT_EQ(merged[1], c);
    EXPECT_EQ(merged[2], a);
    // The limit applies to the merged list: three distinct records are cut to two.
    EXPECT_EQ(mergeNewestFirst({a, b}, {c}, 2).size(), 2u);
    // Within one millisecond the later row of one journal is the newer.
    JournalRecord d = a;
    // d has the same time as a and a higher row id, so the id has to decide. The fresh unique id
    // makes it a record of its own, and checking both directions shows that the order is strict.
    d.id = 3;
    d.uuid = QUuid::createUuid();
    EXPECT_TRUE(newerThan(d, a));
    EXPECT_FALSE(newerThan(a, d));
}

} // namespace
