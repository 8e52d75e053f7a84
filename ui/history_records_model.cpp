// The records of one phone as a table.
#include "ui/history_records_model.h"

#include "journal/rules_journal.h"

#include <QBrush>
#include <QGuiApplication>
#include <QPalette>
#include <QStringList>

namespace vostrel {

// The indices come in ascending order: blocks that differ in words 2 and 5 only give {2, 5}.
std::vector<int> differingWords(const PucWasRecord &a, const PucWasRecord &b) {
    std::vector<int> words;
    for (int i = 0; i < PucWasWordCount; ++i)
        if (recordWord(a, i) != recordWord(b, i))
            words.push_back(i);
    return words;
}

// A detail stored with the record goes before any text made here. The next argument matters only
// for a WriteStarted without a source; one with a source came from a backup file, so no end is
// looked for.
QString recordResultText(const JournalRecord &record, NextWrite next) {
    if (!record.detail.isEmpty())
        return record.detail;
    switch (record.kind) {
    case RecordKind::Read:
        return isErasedBlock(record.block) ? QStringLiteral("read: erased")
                                           : QStringLiteral("read from the phone");
    case RecordKind::WriteStarted:
        if (!record.source.isEmpty())
            return QStringLiteral("from a backup file");
        // What followed this start decides: nothing at all leaves the block in doubt, another
        // start means this write was cut off, and any other write record is taken as its end.
        switch (next) {
        case NextWrite::None:
            return QStringLiteral("no end recorded: the block may be erased");
        case NextWrite::Started:
            return QStringLiteral("no end recorded: cut off before the next write");
        case NextWrite::Ended:
            return QStringLiteral("begun; its end is the next write record");
        }
        break;
    case RecordKind::WriteVerified:
        return QStringLiteral("written and read back equal");
    case RecordKind::WriteDone:
        return QStringLiteral("written, not read back");
    case RecordKind::WriteFailed:
        return QStringLiteral("failed");
    case RecordKind::ReadBackFailed:
        return QStringLiteral("written, read-back failed");
    }
    // Reached by a value that no case names; the cell then stays empty.
    return {};
}

// Records must come newest first, because add() derives each row's next write from the rows before
// it. The fields are stored before add() compares against them. Rows keep that comparison, so
// changed fields show only after another call.
void HistoryRecordsModel::setRecords(std::vector<JournalRecord> records,
                                     const PucWasRecord &fields) {
    beginResetModel();
    rows_.clear();
    fields_ = fields;
    nextForOlder_ = NextWrite::None;
    add(records);
    endResetModel();
}

// The batch must continue, newest first, where the last one ended, since nextForOlder_ carries
// over. With 50 rows shown and 20 more, rows 50 to 69 are announced. An empty batch would announce
// a last row before the first, so it returns early.
void HistoryRecordsModel::appendOlder(std::vector<JournalRecord> records) {
    if (records.empty())
        return;
    const int first = rowCount();
    beginInsertRows({}, first, first + static_cast<int>(records.size()) - 1);
    add(records);
    endInsertRows();
}

// Walks from newer to older, and nextForOlder_ holds the nearest newer write. For WriteVerified,
// WriteStarted, WriteStarted the rows get None, Ended, Started. The callers wrap this in the
// model's reset or insert signals, and the records are moved from.
void HistoryRecordsModel::add(std::vector<JournalRecord> &records) {
    rows_.reserve(rows_.size() + records.size());
    for (JournalRecord &record : records) {
        // Bit i stands for word i, so differences in words 0 and 3 give 1 + 8 = 9. The word count
        // must not exceed the bits of an unsigned.
        unsigned differs = 0;
        for (const int word : differingWords(record.block, fields_))
            differs |= 1u << word;
        // Taken before the update below, or a record would count as its own successor. Reads and
        // records from a backup file leave the state alone, as they neither begin nor end a write
        // to the phone.
        const NextWrite next = nextForOlder_;
        if (record.kind != RecordKind::Read && record.source.isEmpty())
            nextForOlder_ =
                record.kind == RecordKind::WriteStarted ? NextWrite::Started : NextWrite::Ended;
        rows_.push_back({std::move(record), differs, next});
    }
}

// Turns the row's bits back into word indices. The row must be below rowCount(); data() checks
// that before it asks.
std::vector<int> HistoryRecordsModel::differingAt(int row) const {
    std::vector<int> words;
    for (int i = 0; i < PucWasWordCount; ++i)
        if (rows_[static_cast<std::size_t>(row)].differs & (1u << i))
            words.push_back(i);
    return words;
}

// A valid parent is a cell, and the cells of a table have no children.
int HistoryRecordsModel::rowCount(const QModelIndex &parent) const {
    return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

int HistoryRecordsModel::columnCount(const QModelIndex &parent) const {
    return parent.isValid() ? 0 : ColumnCount;
}

QVariant HistoryRecordsModel::data(const QModelIndex &index, int role) const {
    if (!index.isValid() || index.row() >= rowCount() || index.column() >= ColumnCount)
        return {};
    const Row &row = rows_[static_cast<std::size_t>(index.row())];
    const JournalRecord &r = row.record;
    const int column = index.column();
    // The word columns run from FirstWord up to, but not including, Differs, so column FirstWord +
    // 2 shows word 2 and tests the bit of value 4.
    const bool word = column >= FirstWord && column < Differs;
    const bool wordDiffers = word && (row.differs & (1u << (column - FirstWord))) != 0;
    switch (role) {
    case Qt::DisplayRole:
        switch (column) {
        case Time:
            return recordTimeText(r.time);
        case Kind:
            return recordKindLabel(r.kind, r.failedStep);
        case Bench:
            return recordPlaceText(r.origin);
        case Result:
            return recordResultText(r, row.next);
        case Differs: {
            if (row.differs == 0)
                return QStringLiteral("same as the fields");
            QStringList names;
            for (const int i : differingAt(index.row()))
                names << QString::fromLatin1(RecordFields[static_cast<std::size_t>(i)].name);
            return names.join(QStringLiteral(", "));
        }
        // Relies on every column without a case being a word column; the index into the block
        // would be wrong otherwise.
        default:
            return QVariant(recordWord(r.block, column - FirstWord));
        }
    case Qt::ToolTipRole:
    // Tooltip and accessible description share their text, so a difference marked by colour is
    // also given in words.
    case Qt::AccessibleDescriptionRole:
        if (column == Bench && !r.origin.user.isEmpty())
            return recordPlaceText(r.origin) + QStringLiteral(", user ") + r.origin.user;
        if (column == Result && !r.source.isEmpty())
            return recordResultText(r, row.next) + QStringLiteral(": ") + r.source;
        if (wordDiffers)
            return QStringLiteral("differs from the fields");
        return {};
    case Qt::BackgroundRole:
        if (wordDiffers)
            return QGuiApplication::palette().brush(QPalette::Highlight);
        return {};
    // Goes with the background under the same condition, so that the text stays readable on the
    // highlight.
    case Qt::ForegroundRole:
        if (wordDiffers)
            return QGuiApplication::palette().brush(QPalette::HighlightedText);
        return {};
    case Qt::TextAlignmentRole:
        return word ? QVariant(Qt::AlignRight | Qt::AlignVCenter) : QVariant();
    default:
        return {};
    }
}

// Row headers and the other roles are left to Qt's default, which numbers the rows from 1.
QVariant HistoryRecordsModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return QAbstractTableModel::headerData(section, orientation, role);
    switch (section) {
    case Time:
        return QStringLiteral("Time");
    case Kind:
        return QStringLiteral("Kind");
    case Bench:
        return QStringLiteral("Bench");
    case Result:
        return QStringLiteral("Result");
    case Differs:
        return QStringLiteral("Differs from the fields");
    default:
        if (section >= FirstWord && section < Differs)
            return QString::fromLatin1(
                RecordFields[static_cast<std::size_t>(section - FirstWord)].name);
        return {};
    }
}

} // namespace vostrel
