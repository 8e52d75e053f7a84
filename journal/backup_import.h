// The block files that backups left before the journal existed
// (<root>/<0xSERIAL or unknown>/<UTC>-read.blk or -write.blk), as journal
// records. A -read file is a block read from the phone: a "read". A -write
// file only says that a write of that block was about to be made, so it
// becomes a "write started" marked with its source; such an imported record
// never makes a write pending (how that write ended is not known, and the
// tool of that time read every write back). Files are only read.
#pragma once

#include "journal/record.h"

#include <QString>
#include <QStringList>
#include <optional>
#include <vector>

namespace vostrel {

struct BackupFileName {
    QDateTime time;  // UTC
    RecordKind kind; // Read or WriteStarted
};

// "20261222T101502.123Z-read.blk", "...-write-2.blk"; none for other names.
std::optional<BackupFileName> parseBackupFileName(const QString &name);

struct BackupFolderName {
    bool valid = false;             // a phone's folder at all
    std::optional<uint32_t> serial; // none for "unknown"
};

// "0x12ab34" gives that serial, "unknown" a phone without one; other names
// are no phone's folder.
BackupFolderName parseBackupFolderName(const QString &name);

struct BackupScan {
    std::vector<JournalRecord> records; // oldest first
    QStringList skipped; // files in phone folders that are no backup (name, or not 20 bytes)
};

// The backups under root as records of this host. The same file always gives
// the same unique id, so importing twice stores each once, here and in a shop.
BackupScan scanBackups(const QString &root, const QString &host);

} // namespace vostrel
