// Binding records to their columns and reading them back.
#include "journal/record_columns.h"

#include <QVariant>
#include <cstring>

namespace vostrel {

// Turns a journal record into fourteen positional SQL values and a result row back into a record,
// and holds query terms used after a SELECT. The column list, bindRecord() and the offsets in
// readRecord() share one order, so a column added or moved in one must change in the others, and
// in the INSERT's row of question marks. Numbers and steps that may be missing travel as NULL.
const char *const recordColumns =
    "uuid, serial, hardware_id, software_version, time_ms, host, user_name, program, "
    "program_version, kind, failed_step, block, detail, source";

const char *const decidingWriteTerms = "WHERE serial = ? AND kind <> 'read' AND source = ''";
// A row with a NULL serial matches neither query, since NULL = ? is not true in SQL. Of the writes
// only 'write-verified' passes, so the bytes of a started or failed write are not offered as known
// contents.
const char *const knownBlockTerms =
    "WHERE serial = ? AND kind IN ('read', 'write-verified') AND block <> ?";

namespace {

template <typename T> QVariant optionalValue(const std::optional<T> &value) {
    return value ? QVariant(static_cast<qlonglong>(*value))
                 : QVariant(QMetaType(QMetaType::LongLong));
}

template <typename T> std::optional<T> optionalColumn(const QVariant &value) {
    if (value.isNull())
        return std::nullopt;
    return static_cast<T>(value.toLongLong());
}

// Qt binds a null QString as NULL; the text columns are NOT NULL.
QVariant textValue(const QString &text) {
    return text.isNull() ? QVariant(QStringLiteral("")) : QVariant(text);
}

} // namespace

// The length is given, so a zero byte in the block does not cut it short, and the bytes are
// copied, so the result can outlive the record.
QByteArray blockBytes(const PucWasRecord &block) {
    return QByteArray(reinterpret_cast<const char *>(block.data()), PucWasByteCount);
}

QByteArray erasedBlockBytes() {
    return QByteArray(PucWasByteCount, '\xff');
}

QString limitTerm(int limit) {
    return limit < 0 ? QString() : QStringLiteral(" LIMIT %1").arg(limit);
}

QVariant serialValue(uint32_t serial) {
    return static_cast<qlonglong>(serial);
}

void bindRecord(QSqlQuery &query, const JournalRecord &r) {
    query.addBindValue(r.uuid.toString(QUuid::WithoutBraces));
    query.addBindValue(optionalValue(r.phone.serial));
    query.addBindValue(optionalValue(r.phone.hardwareId));
    query.addBindValue(optionalValue(r.phone.softwareVersion));
    query.addBindValue(static_cast<qlonglong>(r.time.toMSecsSinceEpoch()));
    query.addBindValue(textValue(r.origin.host));
    query.addBindValue(textValue(r.origin.user));
    query.addBindValue(textValue(r.origin.program));
    query.addBindValue(textValue(r.origin.programVersion));
    query.addBindValue(recordKindText(r.kind));
    query.addBindValue(r.failedStep ? QVariant(writeStepText(*r.failedStep))
                                    : QVariant(QMetaType(QMetaType::QString)));
    query.addBindValue(blockBytes(r.block));
    query.addBindValue(textValue(r.detail));
    query.addBindValue(textValue(r.source));
}

std::optional<JournalRecord> readRecord(const QSqlQuery &query, int first) {
    const auto column = [&query, first](int n) { return query.value(first + n); };
    JournalRecord r;
    r.uuid = QUuid::fromString(column(0).toString());
    const auto kind = recordKindFromText(column(9).toString());
    const QByteArray block = column(11).toByteArray();
    // The size is checked before the memcpy below, which reads PucWasByteCount bytes whatever the
    // blob holds.
    if (r.uuid.isNull() || !kind || block.size() != PucWasByteCount)
        return std::nullopt;
    r.phone.serial = optionalColumn<uint32_t>(column(1));
    r.phone.hardwareId = optionalColumn<int32_t>(column(2));
    r.phone.softwareVersion = optionalColumn<int32_t>(column(3));
    r.time = QDateTime::fromMSecsSinceEpoch(column(4).toLongLong(), Qt::UTC);
    r.origin = {column(5).toString(), column(6).toString(), column(7).toString(),
                column(8).toString()};
    r.kind = *kind;
    // A step text with no match leaves failedStep empty but keeps the record, unlike an unknown
    // kind, which drops it.
    if (!column(10).isNull())
        r.failedStep = writeStepFromText(column(10).toString());
    std::memcpy(r.block.data(), block.constData(), PucWasByteCount);
    r.detail = column(12).toString();
    r.source = column(13).toString();
    return r;
}

} // namespace vostrel
