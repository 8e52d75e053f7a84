// The columns a record is stored in, alike in the local journal and the shop
// database, and the one place that binds a record to them and reads it back.
#pragma once

#include "journal/record.h"

#include <QSqlQuery>
#include <optional>

namespace vostrel {

// "uuid, serial, ..., source": the stored fields in order, without the row id.
extern const char *const recordColumns;

// Binds the fields in recordColumns' order as positional values.
void bindRecord(QSqlQuery &query, const JournalRecord &record);

// The record in the current row, whose columns start at first in
// recordColumns' order; none for a row this tool cannot read (a kind of a
// newer version, a block of another size).
std::optional<JournalRecord> readRecord(const QSqlQuery &query, int first);

QByteArray blockBytes(const PucWasRecord &block);
QByteArray erasedBlockBytes();
// " LIMIT n", or nothing for a negative limit (all rows).
QString limitTerm(int limit);
// A serial as both databases bind it.
QVariant serialValue(uint32_t serial);

// The terms of the queries both databases answer, alike in both. The newest
// write record of a serial (one bound value): the terms of the partial index
// records_writes_by_serial, word for word, so that the index serves them.
extern const char *const decidingWriteTerms;
// A read or verified block of a serial that is not erased (the serial, then
// erasedBlockBytes()).
extern const char *const knownBlockTerms;

} // namespace vostrel
