// Every way an append can fail that can be made real here, each as it
// happens: a full file system (a small tmpfs), a folder that cannot be
// written (a read-only bind, or a file where the folder should be), a
// database another program holds locked. Each is told as its own kind with
// a text naming the file, and the journal works again once the cause is gone.
#include "journal/local_journal.h"
#include "tests/journal/journal_fixture.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>

using namespace vostrel;
using vsttest::blockFrom;
using vsttest::Mounted;
using vsttest::qs;
using vsttest::recordAt;

namespace {

// What a row sets up: where the database goes, what must stay in place while
// the append fails, and how the cause goes away again.
struct Situation {
    std::string path;
    std::vector<Mounted> mounts;
    std::unique_ptr<vsttest::RawDatabase> holder;
    std::function<void(Situation &)> undo;
    std::string why; // set when it cannot be made
};

struct FailureRow {
    const char *name;
    bool needsMount;
    // Opens (and keeps open) the journal before the fault when true.
    bool openedBefore;
    std::function<void(const vsttest::ScratchDir &, Situation &)> make;
    std::function<void(Situation &)> fault; // after the journal is opened, if openedBefore
    JournalError::Kind expected;
    const char *textHas;
};

void smallFileSystem(const vsttest::ScratchDir &scratch, Situation &s) {
    std::filesystem::create_directory(scratch.file("fs"));
    auto mounted = Mounted::tmpfs(scratch.file("fs"), 512 * 1024, s.why);
    if (mounted)
        s.mounts.push_back(std::move(*mounted));
    s.path = scratch.file("fs/records.db");
    s.undo = [](Situation &s) {
        std::filesystem::remove(std::filesystem::path(s.path).parent_path() / "filler");
    };
}

void readOnlyFolder(const vsttest::ScratchDir &scratch, Situation &s) {
    std::filesystem::create_directory(scratch.file("ro"));
    s.path = scratch.file("ro/records.db");
    s.undo = [](Situation &s) { s.mounts.clear(); };
}

void makeReadOnly(Situation &s) {
    auto mounted = Mounted::readOnly(std::filesystem::path(s.path).parent_path(), s.why);
    if (mounted)
        s.mounts.push_back(std::move(*mounted));
}

const FailureRow failureRows[] = {
    {"the disk fills while the journal is open", true, true, smallFileSystem,
     [](Situation &s) { vsttest::fillFileSystem(std::filesystem::path(s.path).parent_path()); },
     JournalError::Kind::DiskFull, "the disk is full"},
    {"the disk is full before the database is made",
     true,
     false,
     [](const vsttest::ScratchDir &scratch, Situation &s) {
         smallFileSystem(scratch, s);
         if (s.why.empty())
             vsttest::fillFileSystem(scratch.file("fs"));
     },
     {},
     JournalError::Kind::DiskFull,
     "the disk is full"},
    {"a read-only folder, the database not made yet",
     true,
     false,
     [](const vsttest::ScratchDir &scratch, Situation &s) {
         readOnlyFolder(scratch, s);
         makeReadOnly(s);
     },
     {},
     JournalError::Kind::FolderNotWritable,
     "is not writable"},
    {"a read-only folder, the database made before",
     true,
     false,
     [](const vsttest::ScratchDir &scratch, Situation &s) {
         readOnlyFolder(scratch, s);
         {
             LocalJournal before({qs(s.path), {}, 1000});
             JournalRecord record = recordAt(1, RecordKind::Read, 0, blockFrom(1));
             before.append(record);
         }
         makeReadOnly(s);
     },
     {},
     JournalError::Kind::FolderNotWritable,
     "is not writable"},
    {"a file where the folder should be",
     false,
     false,
     [](const vsttest::ScratchDir &scratch, Situation &s) {
         scratch.write("data", "a file");
         s.path = scratch.file("data/vostreltool/records.db");
         s.undo = [&scratch](Situation &) { std::filesystem::remove(scratch.file("data")); };
     },
     {},
     JournalError::Kind::FolderNotWritable,
     "is not a folder"},
    {"another program holds the database locked", false, true,
     [](const vsttest::ScratchDir &scratch, Situation &s) {
         s.path = scratch.file("records.db");
         s.undo = [](Situation &s) { s.holder.reset(); };
     },
     [](Situation &s) {
         s.holder = std::make_unique<vsttest::RawDatabase>(s.path);
         if (!s.holder->exec(QStringLiteral("BEGIN EXCLUSIVE")))
             s.why = "the test's own connection could not lock the database";
     },
     JournalError::Kind::Locked, "locked"},
};

TEST(AppendFailures, EachCauseIsToldAsItsOwnKindAndTheJournalRecoversWhenItIsGone) {
    for (const FailureRow &row : failureRows) {
        SCOPED_TRACE(row.name);
        if (row.needsMount && !vsttest::canMount()) {
            ADD_FAILURE() << "not root, so this test cannot mount the file system that \""
                          << row.name << "\" needs; run it as root (CI does)";
            continue;
        }
        vsttest::ScratchDir scratch;
        Situation situation;
        row.make(scratch, situation);
        ASSERT_TRUE(situation.why.empty()) << situation.why;
        LocalJournal journal({qs(situation.path), {}, 100});
        if (row.openedBefore) {
            ASSERT_FALSE(journal.open().error.failed());
            row.fault(situation);
            ASSERT_TRUE(situation.why.empty()) << situation.why;
        }
        JournalRecord record = recordAt(1, RecordKind::WriteStarted, 1, blockFrom(2));
        const AppendResult failed = journal.append(record);
        EXPECT_EQ(failed.error.kind, row.expected)
            << journalErrorName(failed.error.kind) << ": " << failed.error.text.toStdString();
        EXPECT_TRUE(failed.error.text.contains(qs(situation.path)))
            << failed.error.text.toStdString();
        EXPECT_TRUE(failed.error.text.contains(QLatin1String(row.textHas)))
            << failed.error.text.toStdString();
        EXPECT_EQ(failed.id, 0);

        situation.undo(situation);
        const AppendResult again = journal.append(record);
        EXPECT_TRUE(again.ok()) << again.error.text.toStdString();
        const RecordAnswer stored = journal.byUuid(record.uuid);
        ASSERT_TRUE(stored.record);
        EXPECT_EQ(stored.record->block, blockFrom(2));
    }
}

} // namespace
