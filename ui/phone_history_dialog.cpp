// The Phone History dialog over the journal's answer.
#include "ui/phone_history_dialog.h"

#include "phone/phone_texts.h"

#include <QFontMetrics>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QTableView>
#include <QVBoxLayout>
#include <algorithm>
#include <utility>

namespace vostrel {

namespace {

// The widest text each column usually shows, to size it from the font
// alone: measuring every row would delay the first paint.
const char *columnSample(int column) {
    // The word columns between Result and Differs share the default sample.
    switch (column) {
    case HistoryRecordsModel::Time:
        return "2026-12-22 10:15:02 UTC";
    case HistoryRecordsModel::Kind:
        return "write failed (compare)";
    case HistoryRecordsModel::Bench:
        return "bench-name, vostreltool 1.1";
    case HistoryRecordsModel::Result:
        return "no end recorded: the block may be erased";
    case HistoryRecordsModel::Differs:
        return "SpgY03V, SpgX0, SpgY04V";
    default:
        return "TBtecStg";
    }
}

const QString putInFieldsTip =
    QStringLiteral("Puts the selected record's ten words in the fields; Write Phone writes them.");
const QString erasedTip = QStringLiteral(
    "This record holds an erased block (ten words 65535), which is never put in the fields.");

} // namespace

// The journal is kept by reference and must outlive the dialog. The constructor reads it before
// returning, through load(), so the dialog is filled before it is shown.
PhoneHistoryDialog::PhoneHistoryDialog(Journal &journal, uint32_t serial,
                                       std::function<PucWasRecord()> fields, QWidget *parent)
    : QDialog(parent), journal_(journal), serial_(serial), fields_(std::move(fields)) {
    const QString serialText = QString::fromStdString(formatFlashSerial(serial));
    setObjectName(QStringLiteral("PhoneHistoryDialog"));
    setWindowTitle(QStringLiteral("Phone History of %1").arg(serialText));
    setAccessibleName(windowTitle());

    HistoryNote = new QLabel(this);
    HistoryNote->setObjectName(QStringLiteral("HistoryNote"));
    HistoryNote->setWordWrap(true);
    HistoryNote->setTextFormat(Qt::PlainText);
    HistoryNote->setAccessibleName(QStringLiteral("What the history shows"));

    HistoryTable = new QTableView(this);
    HistoryTable->setObjectName(QStringLiteral("HistoryTable"));
    HistoryTable->setAccessibleName(QStringLiteral("Records of phone %1").arg(serialText));
    HistoryTable->setAccessibleDescription(
        QStringLiteral("Newest first. Words that differ from the fields are marked and named in "
                       "the last column. Enter puts the selected record in the fields."));
    // The view does not own the model. This call also creates the selection model that is
    // connected further down, so it has to come before that.
    HistoryTable->setModel(&model_);
    HistoryTable->setSelectionBehavior(QAbstractItemView::SelectRows);
    HistoryTable->setSelectionMode(QAbstractItemView::SingleSelection);
    HistoryTable->setEditTriggers(QAbstractItemView::NoEditTriggers);
    HistoryTable->setWordWrap(false);
    HistoryTable->verticalHeader()->hide();
    const QFontMetrics metrics(HistoryTable->font());
    int tableWidth = 0;
    for (int column = 0; column < HistoryRecordsModel::ColumnCount; ++column) {
        // The 16 pixels leave room around the sample. The widths are summed as they are set, and
        // the sum gives the dialog's width below.
        const int width = metrics.horizontalAdvance(QString::fromLatin1(columnSample(column))) + 16;
        HistoryTable->setColumnWidth(column, width);
        tableWidth += width;
    }
    HistoryTable->horizontalHeader()->setStretchLastSection(true);
    // Rows of one height, never measured one by one.
    HistoryTable->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    HistoryTable->verticalHeader()->setDefaultSectionSize(metrics.height() + 6);

    PutInFieldsButton = new QPushButton(QStringLiteral("Put in &Fields"), this);
    PutInFieldsButton->setObjectName(QStringLiteral("PutInFieldsButton"));
    PutInFieldsButton->setEnabled(false);
    // Enter pressed in the table reaches the dialog, which presses its default button; that is how
    // the key puts the selected record in the fields.
    PutInFieldsButton->setDefault(true);
    PutInFieldsButton->setToolTip(putInFieldsTip);
    PutInFieldsButton->setAccessibleDescription(putInFieldsTip);
    ShowMoreButton = new QPushButton(QStringLiteral("Show &More"), this);
    ShowMoreButton->setObjectName(QStringLiteral("ShowMoreButton"));
    ShowMoreButton->setToolTip(
        QStringLiteral("Adds the next %1 older records below.").arg(PageSize));
    ShowMoreButton->setAccessibleDescription(ShowMoreButton->toolTip());
    CloseButton = new QPushButton(QStringLiteral("&Close"), this);
    CloseButton->setObjectName(QStringLiteral("CloseButton"));
    // Without this, moving the focus to Close would make it the button Enter presses.
    CloseButton->setAutoDefault(false);

    auto *buttons = new QHBoxLayout;
    buttons->addWidget(PutInFieldsButton);
    buttons->addWidget(ShowMoreButton);
    buttons->addStretch(1);
    buttons->addWidget(CloseButton);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(HistoryNote);
    layout->addWidget(HistoryTable, 1);
    layout->addLayout(buttons);
    // Wide enough for every column where the screen allows.
    const QScreen *screen = parent != nullptr ? parent->screen() : QGuiApplication::primaryScreen();
    const int wanted = tableWidth + HistoryTable->verticalScrollBar()->sizeHint().width() + 40;
    // At most nine tenths of the screen: a wanted width of 1500 stays 1500 on a screen 1920 wide
    // (room 1728) but becomes 1152 on one 1280 wide. The lower limit of 480 is applied last and
    // wins over both.
    const int room = screen != nullptr ? screen->availableGeometry().width() * 9 / 10 : wanted;
    resize(std::max(480, std::min(wanted, room)), 420);

    connect(PutInFieldsButton, &QPushButton::clicked, this, &PhoneHistoryDialog::PutInFieldsBtn);
    connect(ShowMoreButton, &QPushButton::clicked, this, &PhoneHistoryDialog::ShowMoreBtn);
    connect(CloseButton, &QPushButton::clicked, this, &QDialog::reject);
    connect(HistoryTable->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            &PhoneHistoryDialog::selectionChanged);
    // The index the signal carries is dropped; the slot works from the selected row, as it does
    // for the button.
    connect(HistoryTable, &QTableView::doubleClicked, this, &PhoneHistoryDialog::PutInFieldsBtn);
    load();
    HistoryTable->setFocus();
}

void PhoneHistoryDialog::load() {
    RecordsAnswer answer = journal_.history(serial_, limit_);
    // The fields are read once, here, so the marks compare with what they held when the dialog was
    // made. Without a function to ask, a block of zeros is compared.
    model_.setRecords(std::move(answer.records), fields_ ? fields_() : PucWasRecord{});
    // A full answer is taken as a sign of more. If the phone has exactly limit_ records, Show More
    // stays enabled and its next use finds nothing older. A failed answer turns it off.
    mayHaveMore_ = !answer.error.failed() && model_.rowCount() >= limit_;
    if (model_.rowCount() > 0)
        HistoryTable->selectRow(0);
    tell(answer);
}

void PhoneHistoryDialog::ShowMoreBtn() {
    // Also guards the line that takes the oldest row, which needs a table that is not empty.
    if (!mayHaveMore_)
        return;
    // The answer repeats the rows shown, and any records made since the
    // dialog opened come above them: only those older than the oldest row
    // are new here, so the rows the technician looks at stay where they are.
    // Records made meanwhile take room in the answer; it is asked again
    // until it holds a page of older ones or all there are.
    const JournalRecord oldest = model_.record(model_.rowCount() - 1);
    // If 100 rows are shown, a page is 100 and 3 records were made meanwhile, 200 are asked for: 3
    // new, 100 shown, 97 older. The shortage of 3 raises the next request to 203, which brings the
    // full 100.
    int asked = model_.rowCount() + PageSize;
    RecordsAnswer answer;
    std::vector<JournalRecord> older;
    for (;;) {
        answer = journal_.history(serial_, asked);
        if (answer.error.failed())
            break;
        // Every answer starts again from the newest record, so what the previous round collected
        // would otherwise be added twice.
        older.clear();
        for (JournalRecord &record : answer.records)
            if (newerThan(oldest, record))
                older.push_back(std::move(record));
        // Moving records out above leaves the vector's size as it was, so this still counts the
        // whole answer. Fewer than asked means the history has come to its end.
        mayHaveMore_ = static_cast<int>(answer.records.size()) >= asked;
        if (!mayHaveMore_ || static_cast<int>(older.size()) >= PageSize)
            break;
        // The step is at least 1, since a full page has already left the loop, so no round repeats
        // the same request.
        asked += PageSize - static_cast<int>(older.size());
    }
    // After a failure the rows stay as they are, and what earlier rounds collected is dropped.
    // mayHaveMore_ is still true then, so the user can press Show More again.
    if (!answer.error.failed()) {
        limit_ = asked;
        model_.appendOlder(std::move(older));
    }
    tell(answer);
}

// Reads the model and mayHaveMore_, so both must be up to date before the call. Of the answer it
// uses just the error and the shop part, which is why ShowMoreBtn() may move the records out
// first.
void PhoneHistoryDialog::tell(const RecordsAnswer &answer) {
    const int shown = model_.rowCount();
    QString note;
    // The error is tested first: an empty table after a failed read must not be told as a phone
    // without records.
    if (answer.error.failed())
        note =
            shown == 0
                ? QStringLiteral("This phone's history cannot be read: %1.").arg(answer.error.text)
                : QStringLiteral("Older records cannot be read: %1. The newest %2 records of "
                                 "this phone are shown.")
                      .arg(answer.error.text)
                      .arg(shown);
    else if (shown == 0)
        note = QStringLiteral("The calibration journal holds no record of this phone.");
    else if (mayHaveMore_)
        note = QStringLiteral("The newest %1 records of this phone, newest first; Show More "
                              "adds older ones.")
                   .arg(shown);
    else if (shown == 1)
        note = QStringLiteral("The one record of this phone.");
    else
        note = QStringLiteral("All %1 records of this phone, newest first.").arg(shown);
    // Added to whichever note was chosen, errors included; other values of shop add nothing.
    if (answer.shop == ShopPart::Included)
        note += QStringLiteral(" With the shop database's records.");
    else if (answer.shop == ShopPart::Missing)
        note += QStringLiteral(" The shop database did not answer: this bench's records only.");
    HistoryNote->setText(note);
    ShowMoreButton->setEnabled(mayHaveMore_);
    // Called directly because an empty table sends no selection signal, and the button's state and
    // tip must be set in that case too.
    selectionChanged();
}

void PhoneHistoryDialog::selectionChanged() {
    const QModelIndexList rows = HistoryTable->selectionModel()->selectedRows();
    // The test for an empty selection comes first, since front() needs a row. With nothing
    // selected the button is disabled but keeps its usual tip.
    const bool erased = !rows.isEmpty() && isErasedBlock(model_.record(rows.front().row()).block);
    PutInFieldsButton->setEnabled(!rows.isEmpty() && !erased);
    PutInFieldsButton->setToolTip(erased ? erasedTip : putInFieldsTip);
    PutInFieldsButton->setAccessibleDescription(PutInFieldsButton->toolTip());
}

void PhoneHistoryDialog::PutInFieldsBtn() {
    // A double click comes here without passing through the button, so its being disabled does not
    // stop one; the checks for a selection and an erased block are therefore made again.
    const QModelIndexList rows = HistoryTable->selectionModel()->selectedRows();
    if (rows.isEmpty())
        return;
    const JournalRecord &record = model_.record(rows.front().row());
    // An erased block is never one to put back.
    if (isErasedBlock(record.block))
        return;
    // The signal goes out before the dialog closes, while the record, a reference into the model's
    // row, is still in place.
    emit putInFields(record.block);
    accept();
}

} // namespace vostrel
