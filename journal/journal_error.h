// Why the journal could not do what was asked, as a value: a kind the front
// ends can act on, and a text that names the file and the reason.
#pragma once

#include <QString>

class QSqlError;

namespace vostrel {

struct JournalError {
    enum class Kind {
        None,
        DiskFull,
        FolderNotWritable, // the folder (or the file itself) cannot be written
        Locked,            // another program held the database beyond the busy timeout
        Corrupt,
        DriverMissing, // Qt's SQLite driver plugin is not installed
        UnsafePath,    // a symbolic link or a non-regular file where the database goes
        Other,
    };
    Kind kind = Kind::None;
    QString text;

    bool failed() const { return kind != Kind::None; }
};

// "disk-full", "folder-not-writable", ...: a stable name for logs and tests.
const char *journalErrorName(JournalError::Kind kind);

// The error of a failed SQLite call on the database at path, told the way
// a technician can act on it. doing says what failed ("cannot be written").
// The file system is looked at to tell a full disk and a folder that cannot
// be written from other failures, since the driver gives only SQLite's code.
JournalError sqliteError(const QSqlError &error, const QString &path, const QString &doing,
                         int busyTimeoutMs);

JournalError journalError(JournalError::Kind kind, QString text);

} // namespace vostrel
