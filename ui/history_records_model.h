// The model behind Phone History: the journal's records of one phone, newest
// first, a row a record: its time, kind, bench, result and ten words, and
// which of those words differ from the fields. A word that differs is drawn
// marked and named in the last column, so the mark is never colour alone.
// Older records are added below the rows shown, a page at a time.
#pragma once

#include "journal/record.h"

#include <QAbstractTableModel>
#include <vector>

namespace vostrel {

// The words (by index) in which a and b differ.
std::vector<int> differingWords(const PucWasRecord &a, const PucWasRecord &b);

// What follows a record among the newer write records of its phone (those
// the tool made, not imported from a backup): what tells a write that ended
// from one that was cut off.
enum class NextWrite {
    None,    // no newer write record
    Started, // the next newer write record is another "write started"
    Ended,   // the next newer write record ends a write (verified, done, failed, ...)
};

// What a record says of how its operation ended, for the Result column.
QString recordResultText(const JournalRecord &record, NextWrite next);

class HistoryRecordsModel final : public QAbstractTableModel {
    Q_OBJECT

  public:
    enum Column { Time, Kind, Bench, Result, FirstWord, Differs = FirstWord + PucWasWordCount };
    static constexpr int ColumnCount = Differs + 1;

    explicit HistoryRecordsModel(QObject *parent = nullptr) : QAbstractTableModel(parent) {}

    // The records to show (newest first) and the block the fields give now.
    void setRecords(std::vector<JournalRecord> records, const PucWasRecord &fields);
    // Records older than every row shown (newest first), added below them.
    void appendOlder(std::vector<JournalRecord> records);
    const JournalRecord &record(int row) const {
        return rows_[static_cast<std::size_t>(row)].record;
    }
    // The words of a row that differ from the fields, by index.
    std::vector<int> differingAt(int row) const;

    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation,
                        int role = Qt::DisplayRole) const override;

  private:
    struct Row {
        JournalRecord record;
        unsigned differs; // bit i: word i differs from the fields
        NextWrite next;
    };
    void add(std::vector<JournalRecord> &records);

    std::vector<Row> rows_;
    PucWasRecord fields_{};
    // What the next row added below has above it.
    NextWrite nextForOlder_ = NextWrite::None;
};

} // namespace vostrel
