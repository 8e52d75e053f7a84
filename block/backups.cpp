// Backup files: names by time, one folder a phone, atomic and never replaced.
#include "block/backups.h"

#include "block/block_file.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

namespace vostrel {

// The time is converted to UTC first, so a local time gives the same name. Each part has a fixed
// width, from the year down to the milliseconds, so names of different times sort in time order;
// newest() depends on that.
QString backupFileName(const QDateTime &utc, BackupKind kind) {
    return utc.toUTC().toString(QStringLiteral("yyyyMMdd'T'HHmmss.zzz'Z'")) +
           (kind == BackupKind::Read ? QStringLiteral("-read.blk") : QStringLiteral("-write.blk"));
}

QString defaultBackupRoot() {
    // A relative path in the variable is ignored just like an empty one, so the root does not
    // depend on the working directory.
    QString data = qEnvironmentVariable("XDG_DATA_HOME");
    if (data.isEmpty() || !QDir::isAbsolutePath(data))
        data = QDir::homePath() + QStringLiteral("/.local/share");
    return data + QStringLiteral("/vostreltool/backups");
}

// The serial is written in hex without padding: 6699 gives "0x1a2b". Phones that told no serial
// share one folder.
QString BlockBackups::phoneFolder(std::optional<uint32_t> serial) const {
    const QString name =
        serial ? QStringLiteral("0x%1").arg(*serial, 0, 16) : QStringLiteral("unknown");
    return root_ + QLatin1Char('/') + name;
}

// Reads and writes both count. A missing folder lists no names and gives nullopt; so does a newest
// file that cannot be read, as no older one is tried in its place.
std::optional<PucWasRecord> BlockBackups::newest(std::optional<uint32_t> serial) const {
    const QDir folder(phoneFolder(serial));
    const QStringList names =
        folder.entryList({QStringLiteral("*.blk")}, QDir::Files, QDir::Name | QDir::Reversed);
    if (names.isEmpty())
        return std::nullopt;
    return readBlockFile(folder.filePath(names.front()));
}

BackupResult BlockBackups::save(std::optional<uint32_t> serial, const PucWasRecord &record,
                                BackupKind kind, const QDateTime &utc) const {
    BackupResult result;
    // An empty optional equals no record, so a first read is saved. The newest copy may be a write
    // backup: reading back the block just written adds no file. Writes skip this test and get a
    // file each time.
    if (kind == BackupKind::Read && newest(serial) == record) {
        result.outcome = BackupResult::Outcome::Unchanged;
        return result;
    }
    const QString folder = phoneFolder(serial);
    // mkpath also succeeds when the folder is already there. The result starts out as Failed, so
    // the error exits only fill in the text.
    if (!QDir().mkpath(folder)) {
        result.error = QStringLiteral("cannot create the folder %1").arg(folder);
        return result;
    }
    // Never over another backup: two in one millisecond get a number.
    QString path = folder + QLatin1Char('/') + backupFileName(utc, kind);
    // The second file of the same millisecond and kind ends in "-read-2.blk", the third in
    // "-read-3.blk", until a name is free.
    for (int n = 2; QFileInfo::exists(path); ++n)
        path = folder + QLatin1Char('/') +
               backupFileName(utc, kind).replace(QStringLiteral(".blk"),
                                                 QStringLiteral("-%1.blk").arg(n));
    if (const BlockFileWrite saved = saveBlockFile(path, record); !saved.ok) {
        result.error = QStringLiteral("cannot write %1: %2").arg(path, saved.reason);
        return result;
    }
    result.outcome = BackupResult::Outcome::Saved;
    result.path = path;
    return result;
}

// Saves under the current time, the default of save(), and translates the result. where is filled
// only for a new copy, why only for a failure.
KeepOutcome BlockBackups::keep(const PhoneIdentity &phone, const PucWasRecord &block,
                               BlockKind kind) {
    const BackupResult saved = save(
        phone.serial, block, kind == BlockKind::PhoneBlock ? BackupKind::Read : BackupKind::Write);
    KeepOutcome outcome;
    switch (saved.outcome) {
    case BackupResult::Outcome::Saved:
        outcome.result = KeepOutcome::Result::Kept;
        outcome.where = saved.path.toStdString();
        break;
    case BackupResult::Outcome::Unchanged:
        outcome.result = KeepOutcome::Result::AlreadyKept;
        break;
    case BackupResult::Outcome::Failed:
        outcome.result = KeepOutcome::Result::NotKept;
        outcome.why = saved.error.toStdString();
        break;
    }
    return outcome;
}

// Only builds the path: the folder need not exist yet, as save() creates it.
std::string BlockBackups::placeOf(const std::optional<uint32_t> &flashSerial) const {
    return phoneFolder(flashSerial).toStdString();
}

} // namespace vostrel
