// The calibration journal as the front ends use it: the local journal that
// every append waits on, and, when [Records] Database names one, the shop
// database that every record is copied to and that queries of a phone also
// read (merged by the records' unique ids), so that a write interrupted on
// one bench shows as pending on the next.
//
// A Journal is used by the thread that made it. Appends never wait on the
// shop. A query waits for the shop at most JournalOptions::shopWaitMs, and
// not at all while the shop was unreachable at its last try (a new try then
// starts in the background): its answer says whether the shop's records are
// in it. syncNow() and startSync() copy unsent records up on the link's own
// thread; the front ends call them at start, every minute and at exit.
#pragma once

#include "journal/local_journal.h"
#include "journal/record.h"
#include "journal/shop_link.h"

#include <chrono>
#include <functional>
#include <future>
#include <memory>
#include <optional>

namespace vostrel {

struct JournalOptions {
    QString path = defaultJournalPath();
    // The backups' root folder, indexed into the journal when the database
    // is made; empty: none.
    QString backupRoot;
    // [Records] Database: a postgresql:// URL, or empty for none.
    QString shopUrl;
    // Stamped on the records that append(identity, ...) makes.
    RecordOrigin origin;
    int busyTimeoutMs = 1000;
    int shopWaitMs = 2500;
    int shopConnectTimeoutSeconds = 2;
};

class Journal {
  public:
    // Opens the local journal (see openReport()) and starts the shop link.
    explicit Journal(JournalOptions options);
    ~Journal();
    Journal(const Journal &) = delete;
    Journal &operator=(const Journal &) = delete;

    const QString &path() const { return local_.path(); }
    // What opening the local journal found: an error, a corrupt file moved
    // aside, backups imported into a new database.
    const OpenReport &openReport() const { return openReport_; }
    const RecordOrigin &origin() const { return options_.origin; }

    // Durable in the local journal when it returns ok; then copied to the
    // shop in the background.
    AppendResult append(JournalRecord &record);
    // A new record of this journal's origin, made now.
    AppendResult append(const PhoneIdentity &phone, RecordKind kind, const PucWasRecord &block,
                        std::optional<WriteStep> failedStep = {}, const QString &detail = {});

    // Newest first, here and in the shop; a negative limit: all.
    RecordsAnswer history(uint32_t serial, int limit);
    // Newest first, this bench's records only (a listing of everything).
    RecordsAnswer all(int limit);
    // By the local row id (this bench's records only).
    RecordAnswer byId(qint64 id);
    RecordAnswer byUuid(const QUuid &uuid);
    RecordAnswer last(uint32_t serial);
    // The write that left this phone's block in doubt: the newest write
    // record (here or in the shop, not imported) when it is a "write
    // started", "write failed" or "read-back failed"; none when it is a
    // "write verified" or "write done", or when there is none. A phone with
    // no serial has no pending write and is never given one.
    RecordAnswer pendingWrite(uint32_t serial);
    // The newest read or verified block of the phone, not an erased one.
    RecordAnswer newestKnownBlock(uint32_t serial);

    // Copies unsent records to the shop on the link's thread; syncs asked
    // for before one starts are one. Without a shop: at once, not reached.
    std::shared_future<SyncOutcome> startSync();
    // startSync(), waiting at most wait: none when it has not ended by then.
    std::optional<SyncOutcome> syncNow(std::chrono::milliseconds wait);
    ShopStatus shopStatus() const;
    // Called (on the link's thread) when the shop's state changes.
    void onShopStatusChanged(std::function<void(const ShopStatus &)> callback);

  private:
    std::optional<ShopDatabase::Answer>
    askShop(std::function<ShopDatabase::Answer(ShopDatabase &)> query, ShopPart &part);
    RecordAnswer newestOf(RecordAnswer local,
                          std::function<ShopDatabase::Answer(ShopDatabase &)> query);

    JournalOptions options_;
    LocalJournal local_;
    OpenReport openReport_;
    ShopStatus refused_; // the shop setting, when it is refused or off
    std::unique_ptr<ShopLink> link_;
};

// The records of both, each once (the local copy where both have it), newest
// first, at most limit.
std::vector<JournalRecord> mergeNewestFirst(std::vector<JournalRecord> local,
                                            const std::vector<JournalRecord> &shop, int limit);

// Whether a is newer than b: by time, then by local row id, then by unique id.
bool newerThan(const JournalRecord &a, const JournalRecord &b);

} // namespace vostrel
