// The model behind Phone History: the journal's answer for one phone, newest
// first, a row a record: its time, kind, bench, result and ten words, and
// which of those words differ from the fields. A word that differs is drawn
// marked; the last column names them.
#pragma once

#include "journal/record.h"

#include <QAbstractTableModel>
#include <vector>

namespace vostrel {

// The words (by index) in which a and b differ.
std::vector<int> differingWords(const PucWasRecord &a, const PucWasRecord &b);
// What a record says of how its operation ended, for the Result column.
QString recordResultText(const JournalRecord &record);

class HistoryRecordsModel final : public QAbstractTableModel {
    Q_OBJECT

  public:
    enum Column { Time, Kind, Bench, Result, FirstWord, Differs = FirstWord + PucWasWordCount };
    static constexpr int ColumnCount = Differs + 1;

    explicit HistoryRecordsModel(QObject *parent = nullptr) : QAbstractTableModel(parent) {}

    // The records to show and the block the fields give now.
    void setRecords(std::vector<JournalRecord> records, const PucWasRecord &fields);
    const JournalRecord &record(int row) const { return records_[static_cast<std::size_t>(row)]; }

    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation,
                        int role = Qt::DisplayRole) const override;

  private:
    std::vector<JournalRecord> records_;
    std::vector<std::vector<int>> differing_;
};

} // namespace vostrel
