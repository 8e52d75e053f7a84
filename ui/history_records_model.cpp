// The records of one phone as a table.
#include "ui/history_records_model.h"

#include "journal/rules_journal.h"

#include <QBrush>
#include <QFont>
#include <QGuiApplication>
#include <QPalette>
#include <QStringList>
#include <algorithm>

namespace vostrel {

std::vector<int> differingWords(const PucWasRecord &a, const PucWasRecord &b) {
    std::vector<int> words;
    for (int i = 0; i < PucWasWordCount; ++i)
        if (recordWord(a, i) != recordWord(b, i))
            words.push_back(i);
    return words;
}

QString recordResultText(const JournalRecord &record) {
    if (!record.detail.isEmpty())
        return record.detail;
    switch (record.kind) {
    case RecordKind::Read:
        return isErasedBlock(record.block) ? QStringLiteral("read: erased")
                                           : QStringLiteral("read from the phone");
    case RecordKind::WriteStarted:
        return record.source.isEmpty() ? QStringLiteral("no end recorded: may be erased")
                                       : QStringLiteral("from a backup file");
    case RecordKind::WriteVerified:
        return QStringLiteral("written and read back equal");
    case RecordKind::WriteDone:
        return QStringLiteral("written, not read back");
    case RecordKind::WriteFailed:
        return QStringLiteral("failed");
    case RecordKind::ReadBackFailed:
        return QStringLiteral("written, read-back failed");
    }
    return {};
}

void HistoryRecordsModel::setRecords(std::vector<JournalRecord> records,
                                     const PucWasRecord &fields) {
    beginResetModel();
    records_ = std::move(records);
    differing_.clear();
    differing_.reserve(records_.size());
    for (const JournalRecord &record : records_)
        differing_.push_back(differingWords(record.block, fields));
    endResetModel();
}

int HistoryRecordsModel::rowCount(const QModelIndex &parent) const {
    return parent.isValid() ? 0 : static_cast<int>(records_.size());
}

int HistoryRecordsModel::columnCount(const QModelIndex &parent) const {
    return parent.isValid() ? 0 : ColumnCount;
}

QVariant HistoryRecordsModel::data(const QModelIndex &index, int role) const {
    if (!index.isValid() || index.row() >= rowCount())
        return {};
    const JournalRecord &r = record(index.row());
    const std::vector<int> &differs = differing_[static_cast<std::size_t>(index.row())];
    const int column = index.column();
    const bool word = column >= FirstWord && column < Differs;
    const bool wordDiffers =
        word && std::find(differs.begin(), differs.end(), column - FirstWord) != differs.end();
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
            return recordResultText(r);
        case Differs: {
            if (differs.empty())
                return QStringLiteral("same as the fields");
            QStringList names;
            for (const int i : differs)
                names << QString::fromLatin1(RecordFields[static_cast<std::size_t>(i)].name);
            return names.join(QStringLiteral(", "));
        }
        default:
            return word ? QVariant(recordWord(r.block, column - FirstWord)) : QVariant();
        }
    case Qt::ToolTipRole:
        if (column == Result || column == Bench)
            return r.source.isEmpty() ? recordResultText(r)
                                      : recordResultText(r) + QStringLiteral("\n") + r.source;
        if (wordDiffers)
            return QStringLiteral("differs from the fields");
        return {};
    case Qt::BackgroundRole:
        if (wordDiffers)
            return QGuiApplication::palette().brush(QPalette::Highlight);
        return {};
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
