// SQLite's result codes, and the state of the file system, as journal errors.
#include "journal/journal_error.h"

#include <QFileInfo>
#include <QSqlError>
#include <sys/statvfs.h>
#include <unistd.h>

namespace vostrel {

namespace {

// SQLite's primary result codes (extended codes carry them in the low byte).
enum SqliteCode {
    // The values are SQLite's own and are compared with what the driver returns, so they must not
    // be renumbered.
    SqlitePerm = 3,
    SqliteBusy = 5,
    SqliteLocked = 6,
    SqliteReadOnly = 8,
    SqliteIoErr = 10,
    SqliteCorrupt = 11,
    SqliteFull = 13,
    SqliteCantOpen = 14,
    SqliteNotADatabase = 26,
};

// Less room than this is a full disk: a write of a page, its WAL frame and
// the WAL index's growth need about that much.
constexpr unsigned long long nearlyFullBytes = 256 * 1024;

// True when unprivileged programs have too few bytes left, or when no inode is free. With blocks
// of 4096 bytes, 63 free ones give 258048 bytes and count as full, while 64 give exactly 262144
// and do not. A file system that reports no inode total (f_files of 0) is judged by bytes alone.
// If statvfs fails the answer is false, so a full disk is not claimed without proof.
bool folderFull(const QString &folder) {
    struct statvfs info {};
    if (::statvfs(QFile::encodeName(folder).constData(), &info) != 0)
        return false;
    return static_cast<unsigned long long>(info.f_bavail) * info.f_frsize < nearlyFullBytes ||
           (info.f_files > 0 && info.f_favail == 0);
}

// Asks the kernel rather than reading mode bits, so a file system mounted read-only counts as not
// writable too.
bool writable(const QString &path) {
    return ::access(QFile::encodeName(path).constData(), W_OK) == 0;
}

} // namespace

const char *journalErrorName(JournalError::Kind kind) {
    switch (kind) {
    case JournalError::Kind::None:
        return "none";
    case JournalError::Kind::DiskFull:
        return "disk-full";
    case JournalError::Kind::FolderNotWritable:
        return "folder-not-writable";
    case JournalError::Kind::Locked:
        return "locked";
    case JournalError::Kind::Corrupt:
        return "corrupt";
    case JournalError::Kind::DriverMissing:
        return "driver-missing";
    case JournalError::Kind::UnsafePath:
        return "unsafe-path";
    case JournalError::Kind::Other:
        return "other";
    }
    // Reached only by a value outside the enumeration. The switch has no default label, which lets
    // a compiler warn when a new kind lacks its name.
    return "other";
}

JournalError journalError(JournalError::Kind kind, QString text) {
    return {kind, std::move(text)};
}

JournalError sqliteError(const QSqlError &error, const QString &path, const QString &doing,
                         int busyTimeoutMs) {
    bool numeric = false;
    // The low byte drops the extended part: 517 is 2 * 256 + 5 and so becomes 5, SqliteBusy. Text
    // that is no number gives 0 and leaves numeric false, which leads to Kind::Other.
    const int code = error.nativeErrorCode().toInt(&numeric) & 0xff;
    const QString head = QStringLiteral("the calibration journal %1 %2").arg(path, doing);
    const QString folder = QFileInfo(path).absolutePath();
    using Kind = JournalError::Kind;
    if (numeric && (code == SqliteBusy || code == SqliteLocked))
        return {Kind::Locked, head + QStringLiteral(": another program has held it locked for "
                                                    "more than %1 ms")
                                         .arg(busyTimeoutMs)};
    if (numeric && (code == SqliteCorrupt || code == SqliteNotADatabase))
        return {Kind::Corrupt,
                head + QStringLiteral(": the file is corrupt (%1)").arg(error.databaseText())};
    if (numeric && code == SqliteFull)
        return {Kind::DiskFull, head + QStringLiteral(": the disk is full")};
    if (numeric && (code == SqliteIoErr || code == SqliteCantOpen || code == SqliteReadOnly ||
                    code == SqlitePerm)) {
        // SQLite tells no errno through the driver: look at the folder.
        if (!writable(folder))
            return {Kind::FolderNotWritable,
                    head + QStringLiteral(": the folder %1 is not writable").arg(folder)};
        // The existence test comes first because access also fails for a missing file, which would
        // then be reported as not writable.
        if (QFileInfo::exists(path) && !writable(path))
            return {Kind::FolderNotWritable, head + QStringLiteral(": the file is not writable")};
        if (folderFull(folder))
            return {Kind::DiskFull, head + QStringLiteral(": the disk is full")};
    }
    // The codes that matched no cause above arrive here too, so an I/O error on a writable folder
    // with room keeps SQLite's own words.
    const QString reason = error.databaseText().isEmpty() ? error.text() : error.databaseText();
    return {Kind::Other, head + QStringLiteral(": ") + reason};
}

} // namespace vostrel
