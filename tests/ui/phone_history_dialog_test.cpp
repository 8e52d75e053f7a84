// Phone History over a scratch journal made with the journal's own API: the
// columns and the words that differ from the fields, the newest first, Show
// More adding the next older page below the rows shown, a record handed to
// the fields whole (button, Enter, double click) and an erased one never,
// Escape, an empty history, a shop database that does not answer, and a
// journal that cannot be read, at the opening and at Show More.
#include "tests/journal/journal_fixture.h"
#include "tests/support/scratch_journal.h"
#include "tests/ui/test_keys.h"
#include "ui/phone_history_dialog.h"

#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QPushButton>
#include <QTableView>
#include <QTest>
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace vostrel {
namespace {

using vsttest::blockFrom;
using vsttest::erasedBlock;
using vsttest::recordAt;

// The title and accessible-name checks spell this serial out as 0x12ab34, so a new value here
// means new expected text there.
constexpr uint32_t Phone = 0x12ab34;
// A second serial in the same journal; its records let the tests show that the dialog filters by
// phone.
constexpr uint32_t OtherPhone = 0x55aa55;

// The fields' block in every test: words 100, 101, ... 109.
const PucWasRecord Fields = blockFrom(100);

// Fields with the given words changed.
PucWasRecord fieldsExcept(std::initializer_list<int> words) {
    PucWasRecord block = Fields;
    // Adding 1000 moves a word well away from its value in Fields and still fits 16 bits: word 0
    // goes from 100 to 1100, word 9 from 109 to 1109.
    for (const int word : words)
        setRecordWord(block, word, static_cast<uint16_t>(recordWord(block, word) + 1000));
    return block;
}

// Twenty bytes none of which repeats, so that a byte out of place shows.
PucWasRecord distinctBytes() {
    PucWasRecord block{};
    // The largest value is 17 + 7 * 19 = 150, so the sum stays within a byte and the values do not
    // wrap round into repeats.
    for (std::size_t i = 0; i < block.size(); ++i)
        block[i] = static_cast<uint8_t>(0x11 + 7 * i);
    return block;
}

// Gives each test its own scratch folder and journal. Tests fill the journal with append(), then
// open() a dialog over it; every block the dialog hands to the fields lands in handed_. Records go
// in before open() wherever they are meant to be on the first page.
class PhoneHistory : public ::testing::Test {
  protected:
    // A fatal failure here makes GoogleTest skip the test body, so the tests may use journal_
    // without checking it.
    void SetUp() override {
        ASSERT_TRUE(folder_.valid());
        journal_ = std::make_unique<Journal>(vsttest::scratchJournal(folder_));
        ASSERT_FALSE(journal_->openReport().error.failed())
            << journal_->openReport().error.text.toStdString();
    }

    // Appends a record of the phone, seconds after the fixture's base time.
    JournalRecord append(RecordKind kind, int seconds, const PucWasRecord &block,
                         std::optional<WriteStep> step = {}, uint32_t serial = Phone) {
        JournalRecord record = recordAt(serial, kind, seconds, block, step);
        const AppendResult appended = journal_->append(record);
        EXPECT_TRUE(appended.ok()) << appended.error.text.toStdString();
        return record;
    }
    // Reads of the phone, one a second from second first, the block's
    // first word the second.
    void appendReads(int first, int count) {
        // The block's first word doubles as the record's time, so a test can read the order of the
        // rows from the words alone. The cast keeps the second whole up to 65535; the tests here
        // stay below 2500.
        for (int second = first; second < first + count; ++second)
            append(RecordKind::Read, second, blockFrom(static_cast<uint16_t>(second)));
    }

    // Builds the dialog without showing it. Tests that only read the model or the note can stop
    // here; those that send keys or look at visibility call show() next. The callback gives the
    // dialog the fields to compare with, here the constant Fields.
    std::unique_ptr<PhoneHistoryDialog> open() {
        auto dialog = std::make_unique<PhoneHistoryDialog>(*journal_, Phone, [] { return Fields; });
        // The lambda holds the fixture's address, so the dialog must not outlive the test. The
        // tests keep it in a local variable, which is gone before the fixture is.
        QObject::connect(dialog.get(), &PhoneHistoryDialog::putInFields,
                         [this](const PucWasRecord &block) { handed_.push_back(block); });
        return dialog;
    }
    // Waits until the window is active, because Qt reports a focus widget only for the active
    // window. The ASSERT is allowed because the function returns void, and it leaves this helper
    // only, not the calling test.
    static void show(PhoneHistoryDialog &dialog) {
        dialog.show();
        dialog.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&dialog));
    }

    // Asks the table's own model for the display text, so the check covers what the view is given.
    static QString text(const PhoneHistoryDialog &dialog, int row, int column) {
        const QAbstractItemModel *model = dialog.HistoryTable->model();
        return model->data(model->index(row, column)).toString();
    }
    static int selectedRow(const PhoneHistoryDialog &dialog) {
        // selectedRows() lists a row only if the whole of it is selected; -1 means that there is
        // none.
        const QModelIndexList rows = dialog.HistoryTable->selectionModel()->selectedRows();
        return rows.isEmpty() ? -1 : rows.front().row();
    }

    // Members are destroyed in reverse order, so the journal is closed before the folder object it
    // lies in goes away. Keep folder_ declared before journal_.
    vsttest::ScratchDir folder_{"vst-phone-history"};
    std::unique_ptr<Journal> journal_;
    std::vector<PucWasRecord> handed_;
};

// One record a row: what each column says of it and which words are marked.
struct ColumnsRow {
    const char *name;
    RecordKind kind;
    std::optional<WriteStep> step;
    PucWasRecord block;
    const char *kindText;
    const char *resultText;
    // Word indexes from 0 to 9 in ascending order: the test compares the whole list with the
    // model's, and differsText names the same words in the same order.
    std::vector<int> differing;
    const char *differsText;
};

TEST_F(PhoneHistory, ColumnsTellEachRecordAndTheWordsThatDifferFromTheFields) {
    // Each record kind comes with its own text for the Kind and Result columns. The two reads
    // share a kind and differ only in the block, which shows that Result also depends on the
    // content. Only the failed write carries a step, and its name appears in the kind text.
    const std::vector<ColumnsRow> rows = {
        {"a read equal to the fields",
         RecordKind::Read,
         {},
         Fields,
         "read",
         "read from the phone",
         {},
         "same as the fields"},
        {"an erased read",
         RecordKind::Read,
         {},
         erasedBlock(),
         "read",
         "read: erased",
         {0, 1, 2, 3, 4, 5, 6, 7, 8, 9},
         "SpgY03V, SpgX0, SpgY04V, SpgDelta, TBatStg, TBatOff, TEnvStg, TEnvOff, TBtecStg, "
         "TBtecOff"},
        {"a verified write, first and last words",
         RecordKind::WriteVerified,
         {},
         fieldsExcept({0, 9}),
         "write verified",
         "written and read back equal",
         {0, 9},
         "SpgY03V, TBtecOff"},
        {"a write not read back",
         RecordKind::WriteDone,
         {},
         fieldsExcept({3}),
         "write done, not read back",
         "written, not read back",
         {3},
         "SpgDelta"},
        {"a failed compare",
         RecordKind::WriteFailed,
         WriteStep::Compare,
         fieldsExcept({4, 5}),
         "write failed (compare)",
         "failed",
         {4, 5},
         "TBatStg, TBatOff"},
        {"a read-back that failed",
         RecordKind::ReadBackFailed,
         {},
         fieldsExcept({8}),
         "read-back failed",
         "written, read-back failed",
         {8},
         "TBtecStg"},
    };
    // Oldest first in the journal, so the dialog shows them in reverse.
    for (std::size_t i = 0; i < rows.size(); ++i)
        append(rows[i].kind, static_cast<int>(i), rows[i].block, rows[i].step);
    // Another phone's record is never listed.
    append(RecordKind::Read, 100, Fields, {}, OtherPhone);

    // The other phone's record is the newest of the seven. Were it listed, it would take row 0 and
    // the count below would be 7, not 6.
    const auto dialog = open();
    const HistoryRecordsModel &model = dialog->model();
    ASSERT_EQ(model.rowCount(), static_cast<int>(rows.size()));
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const ColumnsRow &expected = rows[i];
        SCOPED_TRACE(expected.name);
        // Turns the order of appending into the order shown: with six records, i = 0 is in row 5
        // and i = 5 in row 0.
        const int row = static_cast<int>(rows.size() - 1 - i);
        // The base time ends in second 02, so record i shows second 2 + i. The text supplies the
        // leading zero itself, which holds for up to eight rows, seconds 02 to 09.
        EXPECT_EQ(text(*dialog, row, HistoryRecordsModel::Time).toStdString(),
                  "2026-12-22 10:15:0" + std::to_string(2 + i) + " UTC");
        EXPECT_EQ(text(*dialog, row, HistoryRecordsModel::Kind).toStdString(), expected.kindText);
        EXPECT_EQ(text(*dialog, row, HistoryRecordsModel::Bench).toStdString(),
                  "bench-1, vostrel 1.1");
        EXPECT_EQ(text(*dialog, row, HistoryRecordsModel::Result).toStdString(),
                  expected.resultText);
        EXPECT_EQ(text(*dialog, row, HistoryRecordsModel::Differs).toStdString(),
                  expected.differsText);
        EXPECT_EQ(model.differingAt(row), expected.differing);
        const std::set<int> differing(expected.differing.begin(), expected.differing.end());
        // Checks the unmarked cells as well as the marked ones. For the write with its first and
        // last words changed, word 0 shows 1100 and has a background and a tooltip, while word 1
        // shows 101 and has neither.
        for (int word = 0; word < PucWasWordCount; ++word) {
            const QModelIndex cell = model.index(row, HistoryRecordsModel::FirstWord + word);
            EXPECT_EQ(model.data(cell).toInt(), recordWord(expected.block, word)) << word;
            const bool marked = differing.count(word) != 0;
            EXPECT_EQ(model.data(cell, Qt::BackgroundRole).isValid(), marked) << word;
            EXPECT_EQ(model.data(cell, Qt::ToolTipRole).toString() == "differs from the fields",
                      marked)
                << word;
        }
    }
    EXPECT_EQ(model.headerData(HistoryRecordsModel::FirstWord, Qt::Horizontal), "SpgY03V");
    EXPECT_EQ(model.headerData(HistoryRecordsModel::Differs, Qt::Horizontal),
              "Differs from the fields");
    EXPECT_EQ(dialog->windowTitle(), "Phone History of 0x12ab34");
    EXPECT_EQ(dialog->HistoryNote->text(), "All 6 records of this phone, newest first.");
}

// A write's start says how that write ended, from the write records above it;
// reads between them do not count.
TEST_F(PhoneHistory, AWriteStartTellsWhetherItsEndWasRecorded) {
    append(RecordKind::WriteStarted, 0, Fields); // ended by the verify at 2
    append(RecordKind::Read, 1, Fields);
    append(RecordKind::WriteVerified, 2, Fields);
    append(RecordKind::WriteStarted, 3, Fields); // cut off: the next write starts anew
    append(RecordKind::Read, 4, erasedBlock());
    append(RecordKind::WriteStarted, 5, Fields); // the newest write: still open
    append(RecordKind::Read, 6, erasedBlock());

    const auto dialog = open();
    // Row r is the record of second 6 - r. The start at 5 has only a read above it, so its end is
    // missing. The start at 3 meets the start at 5 as the next write record and was cut off. The
    // start at 0 passes over the read at 1 and finds the verify at 2.
    const std::vector<std::string> expected = {
        "read: erased",
        "no end recorded: the block may be erased",
        "read: erased",
        "no end recorded: cut off before the next write",
        "written and read back equal",
        "read from the phone",
        "begun; its end is the next write record",
    };
    ASSERT_EQ(dialog->model().rowCount(), static_cast<int>(expected.size()));
    for (std::size_t row = 0; row < expected.size(); ++row)
        EXPECT_EQ(text(*dialog, static_cast<int>(row), HistoryRecordsModel::Result).toStdString(),
                  expected[row])
            << "row " << row;
}

TEST_F(PhoneHistory, NewestFirstWhateverTheOrderOfAppending) {
    // The first word equals the second, so the words read back below are the times in the order
    // shown. Records appended late with an older time must still sort by time.
    for (const int second : {30, 10, 50, 20, 40})
        append(RecordKind::Read, second, blockFrom(static_cast<uint16_t>(second)));
    const auto dialog = open();
    std::vector<int> firstWords;
    for (int row = 0; row < dialog->model().rowCount(); ++row)
        firstWords.push_back(recordWord(dialog->model().record(row).block, 0));
    EXPECT_EQ(firstWords, (std::vector<int>{50, 40, 30, 20, 10}));
    // The newest row is selected at the opening; the keyboard helpers below count their Down
    // presses from it.
    EXPECT_EQ(selectedRow(*dialog), 0);
}

TEST_F(PhoneHistory, ShowMoreAddsTheNextOlderPageBelowTheRowsShown) {
    // Two full pages and a part of a third: the row count goes 1000, 2000, 2500.
    constexpr int Records = 2 * PhoneHistoryDialog::PageSize + 500;
    appendReads(0, Records);
    const auto dialog = open();
    show(*dialog);
    EXPECT_EQ(dialog->model().rowCount(), PhoneHistoryDialog::PageSize);
    EXPECT_EQ(dialog->HistoryNote->text(),
              "The newest 1000 records of this phone, newest first; Show More adds older ones.");
    ASSERT_TRUE(dialog->ShowMoreButton->isEnabled());

    // A record made while the dialog is open moves nothing under the
    // technician's eyes.
    append(RecordKind::Read, Records + 10, Fields);
    // Row 600 is neither the first nor the last row, so a selection reset to an end would show.
    // The uuid is compared as well as the row number: a record put in above would leave row 600
    // selected but with another record in it.
    dialog->HistoryTable->selectRow(600);
    const QUuid selected = dialog->model().record(600).uuid;

    QTest::mouseClick(dialog->ShowMoreButton, Qt::LeftButton);
    EXPECT_EQ(dialog->model().rowCount(), 2 * PhoneHistoryDialog::PageSize);
    EXPECT_EQ(selectedRow(*dialog), 600);
    EXPECT_EQ(dialog->model().record(600).uuid, selected);
    ASSERT_TRUE(dialog->ShowMoreButton->isEnabled());
    // The last page, asked for through the slot instead of the mouse, brings only 500 rows. The
    // later record at second 2510 stays out: the total is 2500, not 2501.
    dialog->ShowMoreBtn();
    // Fatal on a mismatch, because the loop below reads records by row up to this count. Row 999
    // must hold 1500 and row 1000 must hold 1499; a record repeated or skipped at a page's edge
    // breaks that sequence.
    ASSERT_EQ(dialog->model().rowCount(), Records);
    // Every record once, newest first, across the pages' edges.
    for (int row = 0; row < Records; ++row)
        ASSERT_EQ(recordWord(dialog->model().record(row).block, 0), Records - 1 - row)
            << "row " << row;
    EXPECT_FALSE(dialog->ShowMoreButton->isEnabled());
    EXPECT_EQ(dialog->HistoryNote->text(), "All 2500 records of this phone, newest first.");
}

// How a record is chosen, each with the keyboard or the mouse.
struct ChooseRow {
    const char *name;
    // Called on a shown dialog with the newest row selected; it must pick the given row and ask
    // for it to be put in the fields.
    void (*choose)(PhoneHistoryDialog &, int row);
};
// GoogleTest finds this overload through the type's namespace and prints the name in place of the
// struct's raw bytes.
void PrintTo(const ChooseRow &row, std::ostream *out) {
    *out << row.name;
}

void clickButton(PhoneHistoryDialog &dialog, int row) {
    dialog.HistoryTable->selectRow(row);
    QTest::mouseClick(dialog.PutInFieldsButton, Qt::LeftButton);
}
void downAndEnter(PhoneHistoryDialog &dialog, int row, const testing::Key &enter) {
    // Relies on row 0 being selected at the start: each press moves down one row, so two presses
    // reach row 2.
    for (int i = 0; i < row; ++i)
        QTest::keyClick(dialog.HistoryTable, Qt::Key_Down);
    // The key goes to the table, not to the button, so the table or dialog itself has to act on
    // it. The modifiers go along because Qt marks keypad keys with a modifier of their own.
    QTest::keyClick(dialog.HistoryTable, enter.key, enter.modifiers);
}
void downAndReturn(PhoneHistoryDialog &dialog, int row) {
    downAndEnter(dialog, row, testing::Return);
}
void downAndKeypadEnter(PhoneHistoryDialog &dialog, int row) {
    downAndEnter(dialog, row, testing::KeypadEnter);
}
void doubleClick(PhoneHistoryDialog &dialog, int row) {
    QTableView *table = dialog.HistoryTable;
    // visualRect() gives viewport coordinates, so the mouse events must go to the viewport and not
    // to the table around it.
    const QPoint at = table->visualRect(table->model()->index(row, 0)).center();
    // A real double click begins with a single one, which must select the row without handing
    // anything over.
    QTest::mouseClick(table->viewport(), Qt::LeftButton, {}, at);
    QTest::mouseDClick(table->viewport(), Qt::LeftButton, {}, at);
}

// Joins the journal fixture with a parameter, so each test below runs once for every way of
// choosing a record.
class ChoosingARecord : public PhoneHistory, public ::testing::WithParamInterface<ChooseRow> {};

TEST_P(ChoosingARecord, HandsOverExactlyItsTwentyBytesOnceAndCloses) {
    append(RecordKind::WriteVerified, 0, distinctBytes());
    append(RecordKind::Read, 1, erasedBlock());
    append(RecordKind::Read, 2, Fields);
    const auto dialog = open();
    show(*dialog);
    ASSERT_EQ(dialog->HistoryTable, QApplication::focusWidget());
    // Row 2 is the oldest record, the only one with distinct bytes. The keyboard ways pass over
    // the erased row 1 to reach it, so an erased row must not stop the selection. Exactly one
    // block may arrive, even from the double click.
    GetParam().choose(*dialog, 2);
    ASSERT_EQ(handed_.size(), 1u);
    EXPECT_EQ(handed_.front(), distinctBytes());
    EXPECT_EQ(dialog->result(), QDialog::Accepted);
    EXPECT_FALSE(dialog->isVisible());
}

TEST_P(ChoosingARecord, NeverHandsOverAnErasedBlock) {
    append(RecordKind::Read, 0, Fields);
    append(RecordKind::Read, 1, erasedBlock());
    append(RecordKind::Read, 2, Fields);
    const auto dialog = open();
    show(*dialog);
    // The erased record lies between two good ones, so a choice that slips by one row would hand
    // over Fields and fail the check for an empty list.
    GetParam().choose(*dialog, 1);
    EXPECT_TRUE(handed_.empty());
    EXPECT_EQ(selectedRow(*dialog), 1);
    EXPECT_FALSE(dialog->PutInFieldsButton->isEnabled());
    EXPECT_TRUE(dialog->PutInFieldsButton->toolTip().contains("erased block"));
    EXPECT_TRUE(dialog->isVisible());
}

// The row's name becomes part of the test's name, so it must be unique and made of letters, digits
// and underscores only.
INSTANTIATE_TEST_SUITE_P(Ways, ChoosingARecord,
                         ::testing::Values(ChooseRow{"PutInFieldsButton", clickButton},
                                           ChooseRow{"Return", downAndReturn},
                                           ChooseRow{"KeypadEnter", downAndKeypadEnter},
                                           ChooseRow{"DoubleClick", doubleClick}),
                         [](const auto &info) { return std::string(info.param.name); });

TEST_F(PhoneHistory, EscapeClosesWithoutTouchingTheFields) {
    append(RecordKind::Read, 0, Fields);
    const auto dialog = open();
    show(*dialog);
    QTest::keyClick(dialog->HistoryTable, Qt::Key_Escape);
    // A dialog's result is Rejected before anything is chosen, so it is this check that shows
    // Escape closed the window.
    EXPECT_FALSE(dialog->isVisible());
    EXPECT_EQ(dialog->result(), QDialog::Rejected);
    EXPECT_TRUE(handed_.empty());
}

TEST_F(PhoneHistory, AnEmptyHistoryIsToldAndOffersNothing) {
    // The journal itself is not empty; only this phone's part of it is.
    append(RecordKind::Read, 0, Fields, {}, OtherPhone);
    const auto dialog = open();
    show(*dialog);
    EXPECT_EQ(dialog->model().rowCount(), 0);
    EXPECT_EQ(dialog->HistoryNote->text(),
              "The calibration journal holds no record of this phone.");
    EXPECT_FALSE(dialog->PutInFieldsButton->isEnabled());
    EXPECT_FALSE(dialog->ShowMoreButton->isEnabled());
    QTest::keyClick(dialog->HistoryTable, Qt::Key_Return);
    // Calling the slots directly goes round the disabled buttons, so the slots themselves must do
    // nothing when there is no row.
    dialog->PutInFieldsBtn();
    dialog->ShowMoreBtn();
    EXPECT_TRUE(handed_.empty());
    EXPECT_TRUE(dialog->isVisible());
    EXPECT_EQ(dialog->model().rowCount(), 0);
}

TEST_F(PhoneHistory, AShopDatabaseThatDoesNotAnswerIsToldAndThisBenchsRecordsShown) {
    append(RecordKind::Read, 0, Fields);
    // Closes the first journal before a second one opens the same file; the record already
    // appended is the one row expected below.
    journal_.reset();
    // In a PostgreSQL URL a socket folder stands in the host's place with its slashes written as
    // %2F, so /tmp/a becomes %2Ftmp%2Fa. Keep to a single arg() call: a second would take the %2
    // in the inserted path for a place marker.
    JournalOptions options = vsttest::scratchJournal(folder_);
    // A socket folder where no server listens.
    options.shopUrl = QStringLiteral("postgresql://bench@%1:5999/shop")
                          .arg(QString::fromStdString(folder_.file("no-server"))
                                   .replace(QLatin1Char('/'), QStringLiteral("%2F")));
    journal_ = std::make_unique<Journal>(options);
    const auto dialog = open();
    EXPECT_EQ(dialog->model().rowCount(), 1);
    EXPECT_EQ(dialog->HistoryNote->text(),
              "The one record of this phone. The shop database did not answer: this bench's "
              "records only.");
}

TEST_F(PhoneHistory, EveryControlHasANameForScreenReaders) {
    const auto dialog = open();
    EXPECT_FALSE(dialog->accessibleName().isEmpty());
    EXPECT_TRUE(dialog->HistoryTable->accessibleName().contains("0x12ab34"));
    EXPECT_FALSE(dialog->HistoryTable->accessibleDescription().isEmpty());
    EXPECT_FALSE(dialog->HistoryNote->accessibleName().isEmpty());
    // In a button's text Qt reads & as the mark of the shortcut letter, so this checks that each
    // button can be reached from the keyboard.
    for (const QPushButton *button :
         {dialog->PutInFieldsButton, dialog->ShowMoreButton, dialog->CloseButton})
        EXPECT_TRUE(button->text().contains('&')) << button->objectName().toStdString();
    EXPECT_FALSE(dialog->PutInFieldsButton->accessibleDescription().isEmpty());
    EXPECT_FALSE(dialog->ShowMoreButton->accessibleDescription().isEmpty());
}

// A journal that cannot be read, each way its file can be wrong.
struct UnreadableRow {
    const char *name;
    // Spoils the journal's file before it is opened; returns false if it
    // could not.
    bool (*spoil)(const std::string &path);
    const char *told; // a part of the error's text
};
void PrintTo(const UnreadableRow &row, std::ostream *out) {
    *out << row.name;
}

bool makeFolder(const std::string &path) {
    // A folder at the journal's own path cannot be opened as a database file. mkpath() also makes
    // missing parents, and it fails if a plain file already has that name.
    return QDir().mkpath(QString::fromStdString(path));
}
bool makeNewerSchema(const std::string &path) {
    {
        // The inner block closes the journal before the raw connection opens the same file. The
        // journal is made first so that the file is a proper one in all but its version number.
        JournalOptions options;
        options.path = QString::fromStdString(path);
        const Journal made(options);
        if (made.openReport().error.failed())
            return false;
    }
    vsttest::RawDatabase raw(path);
    return raw.opened() && raw.exec(QStringLiteral("PRAGMA user_version = 99"));
}

// Does not build on PhoneHistory, whose SetUp() opens a journal and requires that to succeed; here
// the file must be spoiled before the first opening.
class UnreadableJournal : public ::testing::TestWithParam<UnreadableRow> {};

TEST_P(UnreadableJournal, IsToldAndOffersNothing) {
    vsttest::ScratchDir folder("vst-phone-history");
    ASSERT_TRUE(folder.valid());
    const JournalOptions options = vsttest::scratchJournal(folder);
    ASSERT_TRUE(GetParam().spoil(options.path.toStdString()));
    Journal journal(options);
    // The dialog must come up even over a journal that failed to open, and tell of it in the note:
    // a fixed opening, the file's path and the cause.
    PhoneHistoryDialog dialog(journal, Phone, [] { return Fields; });
    EXPECT_EQ(dialog.model().rowCount(), 0);
    const QString note = dialog.HistoryNote->text();
    EXPECT_TRUE(note.startsWith("This phone's history cannot be read: ")) << note.toStdString();
    EXPECT_TRUE(note.contains(options.path)) << note.toStdString();
    EXPECT_TRUE(note.contains(GetParam().told)) << note.toStdString();
    EXPECT_FALSE(dialog.PutInFieldsButton->isEnabled());
    EXPECT_FALSE(dialog.ShowMoreButton->isEnabled());
}

INSTANTIATE_TEST_SUITE_P(Files, UnreadableJournal,
                         ::testing::Values(UnreadableRow{"AFolder", makeFolder, "is a folder"},
                                           UnreadableRow{"ANewerSchema", makeNewerSchema,
                                                         "newer version"}),
                         [](const auto &info) { return std::string(info.param.name); });

TEST_F(PhoneHistory, AJournalThatCannotBeReadAtShowMoreKeepsTheRowsShown) {
    // Ten records more than a page, so that Show More has something left to fetch.
    appendReads(0, PhoneHistoryDialog::PageSize + 10);
    const auto dialog = open();
    ASSERT_TRUE(dialog->ShowMoreButton->isEnabled());
    const std::string path = journal_->path().toStdString();
    // The file is moved while the journal object is still in use, and a folder takes its place.
    // The error expected below depends on the older page being read through the path again, since
    // on POSIX systems an open handle follows a renamed file.
    ASSERT_EQ(std::rename(path.c_str(), (path + ".away").c_str()), 0);
    ASSERT_TRUE(makeFolder(path));

    dialog->ShowMoreBtn();
    EXPECT_EQ(dialog->model().rowCount(), PhoneHistoryDialog::PageSize);
    const QString note = dialog->HistoryNote->text();
    EXPECT_TRUE(note.startsWith("Older records cannot be read: ")) << note.toStdString();
    EXPECT_TRUE(note.endsWith("The newest 1000 records of this phone are shown."))
        << note.toStdString();
    // Once the cause is gone, Show More tries again.
    ASSERT_TRUE(dialog->ShowMoreButton->isEnabled());
    // The folder has to go first, because a file cannot be renamed over a folder.
    ASSERT_TRUE(QDir(QString::fromStdString(path)).removeRecursively());
    ASSERT_EQ(std::rename((path + ".away").c_str(), path.c_str()), 0);
    // The failed try must not have moved the place where the next page begins: the ten missing
    // rows arrive and make 1010.
    dialog->ShowMoreBtn();
    EXPECT_EQ(dialog->model().rowCount(), PhoneHistoryDialog::PageSize + 10);
    EXPECT_EQ(dialog->HistoryNote->text(), "All 1010 records of this phone, newest first.");
}

} // namespace
} // namespace vostrel
