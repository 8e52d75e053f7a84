// The link to the shop database, on a thread of its own so that no caller
// ever waits on the network longer than it chooses: it copies the local
// journal's unsent records up (a sync), and answers queries of the shop for
// a caller that waits a bounded time. Syncs asked for while one waits to run
// are one sync. The state (reachable or not, and why) is kept, and a change
// of it is told to a callback once.
#pragma once

#include "journal/local_journal.h"
#include "journal/shop_database.h"
#include "journal/shop_url.h"

#include <QString>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

namespace vostrel {

struct SyncOutcome {
    bool reached = false; // the shop answered and holds every record sent
    int sent = 0;         // records sent by this sync
    qint64 unsent = -1;   // records still only here (-1: not known)
    QString reason;       // why not reached
};

struct ShopStatus {
    enum class State {
        Off,       // no shop database set
        Refused,   // the setting is refused (reason says why)
        NotTried,  // set, not reached for yet
        Reachable, // answered at the last try
        Unreachable,
    };
    State state = State::Off;
    QString shop; // how messages name it
    QString reason;
    qint64 unsent = -1;

    // The line a front end shows once when the state changes: for
    // Unreachable "the shop database <host> cannot be reached: <reason>;
    // records are kept here and sent when it answers", for Refused the
    // reason; empty otherwise.
    QString message() const;
};

class ShopLink {
  public:
    ShopLink(ShopUrl url, LocalJournalOptions local, int connectTimeoutSeconds);
    // Ends the thread once the step under way has ended (bounded by the
    // connect and statement timeouts); a sync still waiting to run ends
    // unreached.
    ~ShopLink();
    ShopLink(const ShopLink &) = delete;
    ShopLink &operator=(const ShopLink &) = delete;

    std::shared_future<SyncOutcome> startSync();
    ShopStatus status() const;
    // Called on the link's thread when the state changes.
    void setStatusCallback(std::function<void(const ShopStatus &)> callback);

    // Runs query on the link's thread against the connected shop; none when
    // it has not answered within wait (it still runs, its answer is dropped).
    std::optional<ShopDatabase::Answer>
    ask(std::function<ShopDatabase::Answer(ShopDatabase &)> query, std::chrono::milliseconds wait);

  private:
    void run();
    SyncOutcome sync(ShopDatabase &shop, LocalJournal &local);
    void setState(ShopStatus::State state, const QString &reason, qint64 unsent);

    const ShopUrl url_;
    const LocalJournalOptions local_;
    const int connectTimeoutSeconds_;

    mutable std::mutex mutex_;
    std::condition_variable wake_;
    bool stopping_ = false;
    std::deque<std::function<void(ShopDatabase &)>> queries_;
    std::shared_ptr<std::promise<SyncOutcome>> nextSync_;
    std::shared_future<SyncOutcome> nextSyncResult_;
    ShopStatus status_;
    std::function<void(const ShopStatus &)> callback_;
    std::thread thread_;
};

} // namespace vostrel
