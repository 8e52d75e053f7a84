// The Phone History dialog over the journal's answer.
#include "ui/phone_history_dialog.h"

#include "phone/phone_texts.h"

#include <QFontMetrics>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLabel>
#include <QPushButton>
#include <QTableView>
#include <QVBoxLayout>

namespace vostrel {

PhoneHistoryDialog::PhoneHistoryDialog(Journal &journal, uint32_t serial,
                                       std::function<PucWasRecord()> fields, QWidget *parent)
    : QDialog(parent), journal_(journal), serial_(serial), fields_(std::move(fields)) {
    setObjectName(QStringLiteral("PhoneHistoryDialog"));
    setWindowTitle(QStringLiteral("Phone History of %1")
                       .arg(QString::fromStdString(formatFlashSerial(serial))));

    HistoryNote = new QLabel(this);
    HistoryNote->setObjectName(QStringLiteral("HistoryNote"));
    HistoryNote->setWordWrap(true);

    HistoryTable = new QTableView(this);
    HistoryTable->setObjectName(QStringLiteral("HistoryTable"));
    HistoryTable->setModel(&model_);
    HistoryTable->setSelectionBehavior(QAbstractItemView::SelectRows);
    HistoryTable->setSelectionMode(QAbstractItemView::SingleSelection);
    HistoryTable->setEditTriggers(QAbstractItemView::NoEditTriggers);
    HistoryTable->verticalHeader()->hide();
    // Widths from the texts' shapes, not from every row: measuring a
    // thousand rows would delay the first paint.
    const QFontMetrics metrics(HistoryTable->font());
    const auto width = [&metrics](const char *sample) {
        return metrics.horizontalAdvance(QString::fromLatin1(sample)) + 16;
    };
    HistoryTable->setColumnWidth(HistoryRecordsModel::Time, width("2026-12-22 10:15:02 UTC"));
    HistoryTable->setColumnWidth(HistoryRecordsModel::Kind, width("write failed (compare)"));
    HistoryTable->setColumnWidth(HistoryRecordsModel::Bench, width("bench-name, vostreltool 1.1"));
    HistoryTable->setColumnWidth(HistoryRecordsModel::Result, width("written and read back equal"));
    for (int i = 0; i < PucWasWordCount; ++i)
        HistoryTable->setColumnWidth(HistoryRecordsModel::FirstWord + i, width("TBtecStg"));
    HistoryTable->horizontalHeader()->setStretchLastSection(true);
    HistoryTable->verticalHeader()->setDefaultSectionSize(metrics.height() + 6);

    PutInFieldsButton = new QPushButton(QStringLiteral("Put in &Fields"), this);
    PutInFieldsButton->setObjectName(QStringLiteral("PutInFieldsButton"));
    PutInFieldsButton->setEnabled(false);
    ShowMoreButton = new QPushButton(QStringLiteral("Show &More"), this);
    ShowMoreButton->setObjectName(QStringLiteral("ShowMoreButton"));
    CloseButton = new QPushButton(QStringLiteral("&Close"), this);
    CloseButton->setObjectName(QStringLiteral("CloseButton"));

    auto *buttons = new QHBoxLayout;
    buttons->addWidget(PutInFieldsButton);
    buttons->addWidget(ShowMoreButton);
    buttons->addStretch(1);
    buttons->addWidget(CloseButton);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(HistoryNote);
    layout->addWidget(HistoryTable, 1);
    layout->addLayout(buttons);
    resize(1000, 420);

    connect(PutInFieldsButton, &QPushButton::clicked, this, &PhoneHistoryDialog::PutInFieldsBtn);
    connect(ShowMoreButton, &QPushButton::clicked, this, &PhoneHistoryDialog::ShowMoreBtn);
    connect(CloseButton, &QPushButton::clicked, this, &QDialog::reject);
    connect(HistoryTable->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            &PhoneHistoryDialog::selectionChanged);
    connect(HistoryTable, &QTableView::doubleClicked, this, &PhoneHistoryDialog::PutInFieldsBtn);
    load();
}

void PhoneHistoryDialog::load() {
    const RecordsAnswer answer = journal_.history(serial_, limit_);
    model_.setRecords(answer.records, fields_ ? fields_() : PucWasRecord{});
    const int shown = model_.rowCount();
    QString note = shown == 0 ? QStringLiteral("The calibration journal holds no record of this "
                                               "phone.")
                   : shown < limit_
                       ? QStringLiteral("All %1 records of this phone, newest first.").arg(shown)
                       : QStringLiteral("The newest %1 records of this phone; Show More shows "
                                        "older ones.")
                             .arg(shown);
    if (answer.shop == ShopPart::Included)
        note += QStringLiteral(" With the shop database's records.");
    else if (answer.shop == ShopPart::Missing)
        note += QStringLiteral(" The shop database did not answer: this bench's records only.");
    if (answer.error.failed())
        note = QStringLiteral("The calibration journal cannot be read: %1").arg(answer.error.text);
    HistoryNote->setText(note);
    ShowMoreButton->setEnabled(shown >= limit_ && !answer.error.failed());
    selectionChanged();
}

void PhoneHistoryDialog::ShowMoreBtn() {
    limit_ += PageSize;
    load();
}

void PhoneHistoryDialog::selectionChanged() {
    const QModelIndexList rows = HistoryTable->selectionModel()->selectedRows();
    PutInFieldsButton->setEnabled(!rows.isEmpty() &&
                                  !isErasedBlock(model_.record(rows.front().row()).block));
}

void PhoneHistoryDialog::PutInFieldsBtn() {
    const QModelIndexList rows = HistoryTable->selectionModel()->selectedRows();
    if (rows.isEmpty())
        return;
    const JournalRecord &record = model_.record(rows.front().row());
    // An erased block is never one to put back.
    if (isErasedBlock(record.block))
        return;
    emit putInFields(record.block);
    accept();
}

} // namespace vostrel
