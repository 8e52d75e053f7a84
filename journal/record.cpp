// Records: the tables of kinds and steps, and the making of a new record.
#include "journal/record.h"

#include <QSysInfo>
#include <algorithm>
#include <array>
#include <pwd.h>
#include <unistd.h>
#include <utility>

namespace vostrel {

namespace {

// The two flags are not opposites. A read has both false: it neither opens nor settles a pending
// write. A failed write leaves it pending, and a verified one ends it.
struct KindRow {
    RecordKind kind;
    const char *text;  // stored
    const char *label; // listed
    bool leavesPending;
    bool endsPending;
};

// The one table of kinds: stored texts never change once released, since
// databases and shop copies hold them.
constexpr std::array<KindRow, 6> kindRows{{
    {RecordKind::Read, "read", "read", false, false},
    {RecordKind::WriteStarted, "write-started", "write started", true, false},
    {RecordKind::WriteVerified, "write-verified", "write verified", false, true},
    {RecordKind::WriteDone, "write-done", "write done, not read back", false, true},
    {RecordKind::WriteFailed, "write-failed", "write failed", true, false},
    {RecordKind::ReadBackFailed, "read-back-failed", "read-back failed", true, false},
}};

// Used in both directions, by writeStepText and writeStepFromText, so the texts must stay
// distinct. A new step needs a row here and a larger array size.
constexpr std::array<std::pair<WriteStep, const char *>, 3> stepRows{{
    {WriteStep::Erase, "erase"},
    {WriteStep::Write, "write"},
    {WriteStep::Compare, "compare"},
}};

// Each RecordKind must have its row in kindRows, since the search result is used without a test
// for the end. A new kind is added there before it is used anywhere.
const KindRow &rowOf(RecordKind kind) {
    return *std::find_if(kindRows.begin(), kindRows.end(),
                         [kind](const KindRow &row) { return row.kind == kind; });
}

// The account database is asked first, by effective user id, because USER can be set to anything.
// With neither available, the number itself, such as 1000, stands in, so the name is not left
// empty.
QString userName() {
    if (const passwd *entry = ::getpwuid(::geteuid()); entry != nullptr && entry->pw_name)
        return QString::fromLocal8Bit(entry->pw_name);
    const QString fromEnvironment = qEnvironmentVariable("USER");
    return fromEnvironment.isEmpty() ? QString::number(::geteuid()) : fromEnvironment;
}

} // namespace

QString recordKindText(RecordKind kind) {
    return QString::fromLatin1(rowOf(kind).text);
}

// The comparison is exact, including case. Text that matches no row gives an empty result, so the
// caller must decide what to do with a kind it does not know.
std::optional<RecordKind> recordKindFromText(const QString &text) {
    for (const KindRow &row : kindRows)
        if (text == QLatin1String(row.text))
            return row.kind;
    return std::nullopt;
}

QString writeStepText(WriteStep step) {
    for (const auto &[value, text] : stepRows)
        if (value == step)
            return QString::fromLatin1(text);
    // A step without a row gives an empty string, unlike rowOf, which relies on a match.
    return {};
}

std::optional<WriteStep> writeStepFromText(const QString &text) {
    for (const auto &[value, stored] : stepRows)
        if (text == QLatin1String(stored))
            return value;
    return std::nullopt;
}

QString recordKindLabel(RecordKind kind, std::optional<WriteStep> step) {
    QString label = QString::fromLatin1(rowOf(kind).label);
    // A failed erase reads "write failed (erase)". A step passed with another kind is ignored, and
    // a failed write without a step keeps the plain label.
    if (kind == RecordKind::WriteFailed && step)
        label += QStringLiteral(" (%1)").arg(writeStepText(*step));
    return label;
}

bool leavesWritePending(RecordKind kind) {
    return rowOf(kind).leavesPending;
}
bool endsWritePending(RecordKind kind) {
    return rowOf(kind).endsPending;
}

// A single byte other than 0xff is enough to make the block count as not erased.
bool isErasedBlock(const PucWasRecord &block) {
    return std::all_of(block.begin(), block.end(), [](uint8_t byte) { return byte == 0xff; });
}

RecordOrigin RecordOrigin::ofThisProcess(const QString &program, const QString &programVersion) {
    // The fields are filled by position, so this order must follow that of RecordOrigin's members;
    // being all strings, swapped ones would still compile.
    return {QSysInfo::machineHostName(), userName(), program, programVersion};
}

bool operator==(const RecordOrigin &a, const RecordOrigin &b) {
    return a.host == b.host && a.user == b.user && a.program == b.program &&
           a.programVersion == b.programVersion;
}

// The row id counts too, so the same record stored under another id compares unequal even though
// the uuid matches.
bool operator==(const JournalRecord &a, const JournalRecord &b) {
    return a.id == b.id && a.uuid == b.uuid && a.phone == b.phone && a.time == b.time &&
           a.origin == b.origin && a.kind == b.kind && a.failedStep == b.failedStep &&
           a.block == b.block && a.detail == b.detail && a.source == b.source;
}

// Fills in everything but the row id and source, which keep their defaults; append sets the id
// once the row is committed. The uuid is made here, so append finds it set and keeps it.
JournalRecord makeRecord(const RecordOrigin &origin, const PhoneIdentity &phone, RecordKind kind,
                         const PucWasRecord &block, std::optional<WriteStep> failedStep,
                         const QString &detail) {
    JournalRecord record;
    record.uuid = QUuid::createUuid();
    record.phone = phone;
    // Taken in UTC and in whole milliseconds, so the bench's time zone does not affect the order
    // of records.
    record.time = QDateTime::fromMSecsSinceEpoch(QDateTime::currentMSecsSinceEpoch(), Qt::UTC);
    record.origin = origin;
    record.kind = kind;
    // A step is kept only for WriteFailed; for other kinds it is dropped, even if the caller
    // passed one.
    record.failedStep = kind == RecordKind::WriteFailed ? failedStep : std::nullopt;
    record.block = block;
    record.detail = detail;
    return record;
}

} // namespace vostrel
