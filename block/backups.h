// Backups of block 67: every block read from a phone and every block about to
// be written to one, kept as block files under one folder a phone (by its
// flash serial number), named by the UTC time with milliseconds and what the
// block was, e.g. 20261222T101502.123Z-read.blk. Saved atomically, never over
// another backup.
#pragma once

#include "block/block_keeper.h"
#include "block/pucwas.h"

#include <QDateTime>
#include <QString>
#include <optional>

namespace vostrel {

struct BackupResult {
    enum class Outcome { Saved, Unchanged, Failed };
    Outcome outcome = Outcome::Failed;
    QString path;  // Saved: the new file
    QString error; // Failed: why
};

enum class BackupKind { Read, Write };

// "20261222T101502.123Z-read.blk" for that time.
QString backupFileName(const QDateTime &utc, BackupKind kind);

// $XDG_DATA_HOME/vostreltool/backups, ~/.local/share/vostreltool/backups
// without it.
QString defaultBackupRoot();

// The backups folder as the block rules' keeper: a phone's own block is a
// "-read" backup, a block to write a "-write" one.
class BlockBackups final : public BlockKeeper {
  public:
    explicit BlockBackups(QString root) : root_(std::move(root)) {}
    const QString &root() const { return root_; }

    // The folder of one phone, from its serial number ("unknown" without one).
    QString phoneFolder(std::optional<uint32_t> serial) const;

    // Saves record for the phone. A read equal to the newest backup of that
    // phone is not saved again.
    BackupResult save(std::optional<uint32_t> serial, const PucWasRecord &record, BackupKind kind,
                      const QDateTime &utc = QDateTime::currentDateTimeUtc()) const;

    // The newest backup of the phone, by name (the names sort by time).
    std::optional<PucWasRecord> newest(std::optional<uint32_t> serial) const;

    KeepOutcome keep(const PhoneIdentity &phone, const PucWasRecord &block,
                     BlockKind kind) override;
    std::string placeOf(const std::optional<uint32_t> &flashSerial) const override;

  private:
    QString root_;
};

} // namespace vostrel
