// A journal record: one operation on a phone's block 67 (a read, or a step of
// a write), who made it where and when, and the 20 bytes it concerns. Kinds
// and failed steps (block/block_journal.h) have one table each to and from
// the text stored in the databases.
#pragma once

#include "block/block_journal.h"
#include "block/pucwas.h"

#include <QDateTime>
#include <QString>
#include <QUuid>
#include <cstdint>
#include <optional>

namespace vostrel {

// "read", "write-started", ... as stored; none for a text no kind has.
QString recordKindText(RecordKind kind);
std::optional<RecordKind> recordKindFromText(const QString &text);
QString writeStepText(WriteStep step);
std::optional<WriteStep> writeStepFromText(const QString &text);
// "write failed (erase)", "read", ... for listings.
QString recordKindLabel(RecordKind kind, std::optional<WriteStep> step);

// A write of this kind leaves the phone's block in doubt until a later write
// is verified or done.
bool leavesWritePending(RecordKind kind);
// A write of this kind ends a pending write.
bool endsWritePending(RecordKind kind);
// Every byte 0xff: an erased block (ten words 65535), never one to restore.
bool isErasedBlock(const PucWasRecord &block);

// Where a record was made: the bench, the user, the program and its version.
struct RecordOrigin {
    QString host;
    QString user;
    QString program; // "vostreltool" or "vostrel"
    QString programVersion;

    // This machine's host name and this process's user.
    static RecordOrigin ofThisProcess(const QString &program, const QString &programVersion);
};
bool operator==(const RecordOrigin &a, const RecordOrigin &b);

struct JournalRecord {
    // The local journal's row id; 0 for a record not stored there (one from
    // the shop database only, or not yet appended).
    qint64 id = 0;
    // Made where the record was made, so copies to the shop database merge
    // exactly and a copy sent twice is stored once.
    QUuid uuid;
    PhoneIdentity phone;
    QDateTime time; // UTC, milliseconds
    RecordOrigin origin;
    RecordKind kind = RecordKind::Read;
    std::optional<WriteStep> failedStep;
    PucWasRecord block{};
    // What went wrong, in the words of the library or the tool; may be empty.
    QString detail;
    // Empty for records the tool made; for a record imported from a backup
    // file, that file's path under the backup folder.
    QString source;
};
// Every field alike, the row id included.
bool operator==(const JournalRecord &a, const JournalRecord &b);
inline bool operator!=(const JournalRecord &a, const JournalRecord &b) {
    return !(a == b);
}

// A new record made now, with a new unique id.
JournalRecord makeRecord(const RecordOrigin &origin, const PhoneIdentity &phone, RecordKind kind,
                         const PucWasRecord &block, std::optional<WriteStep> failedStep = {},
                         const QString &detail = {});

} // namespace vostrel
