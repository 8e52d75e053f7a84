// Phone History: the journal's records of the connected phone (this bench's
// and, when it answers, the shop database's), newest first, a page at a time
// so that it opens at once however long the phone's history is; Show More
// adds the next older page below the rows shown. A record can be put into the
// fields (Put in Fields, Enter or a double click), to be written with Write
// Phone as usual; an erased block never can. Escape closes.
#pragma once

#include "journal/journal.h"
#include "ui/history_records_model.h"

#include <QDialog>
#include <functional>

class QLabel;
class QPushButton;
class QTableView;

namespace vostrel {

class PhoneHistoryDialog final : public QDialog {
    Q_OBJECT

  public:
    // fields gives the block the fields hold now, to compare each record with.
    PhoneHistoryDialog(Journal &journal, uint32_t serial, std::function<PucWasRecord()> fields,
                       QWidget *parent = nullptr);

    // Records asked for at a time: the first page, and each Show More.
    static constexpr int PageSize = 1000;

    QTableView *HistoryTable;
    QLabel *HistoryNote;
    QPushButton *PutInFieldsButton;
    QPushButton *ShowMoreButton;
    QPushButton *CloseButton;

    const HistoryRecordsModel &model() const { return model_; }
    // The records asked for so far.
    int limit() const { return limit_; }

    void ShowMoreBtn();
    void PutInFieldsBtn();

  signals:
    // The record chosen, to be put into the fields.
    void putInFields(const PucWasRecord &block);

  private:
    // Asks the journal for the newest limit() records.
    void load();
    // Tells what the rows are, and what the last answer lacked.
    void tell(const RecordsAnswer &answer);
    void selectionChanged();

    Journal &journal_;
    const uint32_t serial_;
    std::function<PucWasRecord()> fields_;
    HistoryRecordsModel model_;
    int limit_ = PageSize;
    // The last answer filled its page: older records may follow.
    bool mayHaveMore_ = false;
};

} // namespace vostrel
