// The local journal: an SQLite database (through Qt SQL's QSQLITE driver) of
// every operation on a phone's block, kept on this bench. Appending returns
// only once the row is on disk (WAL, synchronous=FULL), or says why it is not.
// A corrupt database is moved aside and a new one made; a database replaced
// under a running program (moved aside by another) is opened anew. The path
// is only ever a regular file of ours: a symbolic link or any other kind of
// file there is refused, and a missing folder is made with mode 0700.
//
// One object is used by one thread (Qt SQL's rule for connections); other
// threads and other processes open their own on the same file.
#pragma once

#include "journal/journal_error.h"
#include "journal/record.h"

#include <QString>
#include <QStringList>
#include <optional>
#include <sys/types.h>
#include <vector>

class QSqlError;

namespace vostrel {

// Whether a query's answer includes the shop database's records.
enum class ShopPart {
    NotAsked, // no shop database, or a query of the local journal alone
    Included,
    Missing, // the shop database did not answer in time: local records only
};

struct RecordsAnswer {
    std::vector<JournalRecord> records; // newest first
    JournalError error;
    ShopPart shop = ShopPart::NotAsked;
};

struct RecordAnswer {
    std::optional<JournalRecord> record;
    JournalError error;
    ShopPart shop = ShopPart::NotAsked;
};

struct AppendResult {
    JournalError error;
    qint64 id = 0; // the new row's id
    // A corrupt database met on the way was moved here and a new one made.
    QString movedAside;
    bool ok() const { return !error.failed(); }
};

struct OpenReport {
    JournalError error;
    bool created = false; // the database was made now
    QString movedAside;   // a corrupt database was moved here first
    int imported = 0;     // backup files indexed into the new database
    QStringList skipped;  // files in the backup folders that are no backup
};

// $XDG_DATA_HOME/vostreltool/records.db; ~/.local/share/... without it or
// when it is not an absolute path.
QString defaultJournalPath();

struct LocalJournalOptions {
    QString path = defaultJournalPath();
    // Indexed into the journal when the database is made; empty: none.
    QString backupRoot;
    // The longest an append waits for another program's write to end.
    int busyTimeoutMs = 1000;
};

class LocalJournal {
  public:
    explicit LocalJournal(LocalJournalOptions options);
    ~LocalJournal();
    LocalJournal(const LocalJournal &) = delete;
    LocalJournal &operator=(const LocalJournal &) = delete;

    const QString &path() const { return options_.path; }

    // Opens the database, making it when there is none. Every other call
    // opens it first when it is not open, so a journal that could not be
    // opened (a full disk at start) works again once the cause is gone.
    OpenReport open();
    bool isOpen() const { return open_; }
    void close();

    // Stores the record (a null uuid gets a new one; id is set from the new
    // row) and returns once it is on disk.
    AppendResult append(JournalRecord &record);

    // Newest first; a negative limit: all.
    RecordsAnswer history(uint32_t serial, int limit);
    RecordsAnswer all(int limit);
    RecordAnswer byId(qint64 id);
    RecordAnswer byUuid(const QUuid &uuid);
    RecordAnswer last(uint32_t serial);
    // The newest record of the serial that decides whether a write to it is
    // pending: the newest write record not imported from a backup. Reads do
    // not decide: the read of a block that an interrupted write left erased
    // must not end that write.
    RecordAnswer decidingWrite(uint32_t serial);
    // decidingWrite when it leaves the write pending, else none.
    RecordAnswer pendingWrite(uint32_t serial);
    // The newest block known to be on the phone: a read or a verified write,
    // not an erased block (all 0xff).
    RecordAnswer newestKnownBlock(uint32_t serial);

    // Copies to a shop database, named by shop (its address): the records
    // not yet there, oldest first, and marking them there.
    RecordsAnswer unsent(const QString &shop, int limit);
    JournalError markSent(const QString &shop, qint64 throughId);
    struct Count {
        qint64 count = 0;
        JournalError error;
    };
    Count unsentCount(const QString &shop);

  private:
    OpenReport openOnce();
    JournalError prepareFolder() const;
    JournalError checkPath() const;
    JournalError checkHeader() const;
    JournalError configure();
    JournalError migrate(OpenReport &report);
    QString moveAside(JournalError &error);
    bool replacedUnderUs() const;
    JournalError ensureOpen();
    JournalError insert(JournalRecord &record);
    JournalError error(const QSqlError &sqlError, const char *doing) const;
    RecordsAnswer select(const QString &where, const QVariantList &values, int limit);
    RecordAnswer selectOne(const QString &where, const QVariantList &values);

    LocalJournalOptions options_;
    QString connection_;
    bool open_ = false;
    dev_t device_ = 0;
    ino_t inode_ = 0;
};

} // namespace vostrel
