// Backup files as records.
#include "journal/backup_import.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <algorithm>
#include <cstring>

namespace vostrel {

namespace {

// The namespace of the ids of imported backups (a fixed random UUID).
const QUuid backupNamespace{0x5b0f6a1e, 0x2c4d, 0x4f3a, 0x9e, 0x61, 0x7d,
                            0x2b,       0x90,   0x13,   0xc4, 0x58};

} // namespace

// The pattern checks only the shape of the name; the date parser then turns away impossible
// values, such as month 13. A trailing number as in "-write-2" is accepted but not returned, so
// different names can give the same time and kind.
std::optional<BackupFileName> parseBackupFileName(const QString &name) {
    static const QRegularExpression pattern(
        QStringLiteral("^(\\d{8}T\\d{6}\\.\\d{3}Z)-(read|write)(-\\d+)?\\.blk$"));
    const QRegularExpressionMatch match = pattern.match(name);
    if (!match.hasMatch())
        return std::nullopt;
    QDateTime time =
        QDateTime::fromString(match.captured(1), QStringLiteral("yyyyMMdd'T'HHmmss.zzz'Z'"));
    if (!time.isValid())
        return std::nullopt;
    // The quoted Z in the format is only a literal, so the parsed time counts as local. This
    // relabels the same clock reading as UTC without shifting it.
    time.setTimeSpec(Qt::UTC);
    return BackupFileName{time, match.captured(2) == QLatin1String("read")
                                    ? RecordKind::Read
                                    : RecordKind::WriteStarted};
}

// At most eight hex digits match, so the value fits 32 bits: "0x12ab34" gives 1223476. Upper-case
// digits do not match, and such a folder comes back as not valid.
BackupFolderName parseBackupFolderName(const QString &name) {
    if (name == QLatin1String("unknown"))
        return {true, std::nullopt};
    static const QRegularExpression pattern(QStringLiteral("^0x([0-9a-f]{1,8})$"));
    const QRegularExpressionMatch match = pattern.match(name);
    if (!match.hasMatch())
        return {};
    return {true, match.captured(1).toUInt(nullptr, 16)};
}

BackupScan scanBackups(const QString &root, const QString &host) {
    BackupScan scan;
    const QDir rootDir(root);
    const QDir::Filters plain = QDir::NoDotAndDotDot | QDir::NoSymLinks;
    for (const QString &folder : rootDir.entryList(QDir::Dirs | plain, QDir::Name)) {
        const BackupFolderName phone = parseBackupFolderName(folder);
        if (!phone.valid)
            continue;
        const QDir phoneDir(rootDir.filePath(folder));
        for (const QFileInfo &file : phoneDir.entryInfoList(QDir::Files | plain, QDir::Name)) {
            const QString source = folder + QLatin1Char('/') + file.fileName();
            const auto name = parseBackupFileName(file.fileName());
            QFile in(file.filePath());
            QByteArray bytes;
            // Asking for one byte more than a block exposes a file that is too long without
            // loading all of it. A file that cannot be opened leaves bytes empty, and the size
            // check below skips it as well.
            if (name && in.open(QIODevice::ReadOnly))
                bytes = in.read(PucWasByteCount + 1);
            if (!name || bytes.size() != PucWasByteCount) {
                scan.skipped << source;
                continue;
            }
            JournalRecord record;
            std::memcpy(record.block.data(), bytes.constData(), PucWasByteCount);
            // A version 5 UUID is a hash of its input, so the id depends on host, folder, file
            // name and content. Renaming the file or changing a byte gives a different id, and the
            // import would then see a new record.
            record.uuid = QUuid::createUuidV5(
                backupNamespace, host + QLatin1Char('\n') + source + QLatin1Char('\n') +
                                     QString::fromLatin1(bytes.toHex()));
            record.phone.serial = phone.serial;
            record.time = name->time;
            record.origin = {host, file.owner(), QString(), QString()};
            record.kind = name->kind;
            record.source = source;
            scan.records.push_back(std::move(record));
        }
    }
    // Folders are read one after another, so the times of different phones still have to be
    // interleaved. Being stable, the sort leaves records of equal time in folder and file name
    // order.
    std::stable_sort(
        scan.records.begin(), scan.records.end(),
        [](const JournalRecord &a, const JournalRecord &b) { return a.time < b.time; });
    return scan;
}

} // namespace vostrel
