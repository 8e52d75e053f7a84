// The shop link's thread: queries first, then a sync when one is wanted.
#include "journal/shop_link.h"

namespace vostrel {

namespace {
// Records sent in one transaction: a sync that meets a fault loses at most
// one batch's work, and the thread looks at a stop request between batches.
constexpr int batchSize = 200;
} // namespace

// Only the two states with something to tell give a text; the others leave the switch for the
// empty string. Without a default case, compilers that warn of unhandled enum values point here
// when a state is added.
QString ShopStatus::message() const {
    switch (state) {
    case State::Unreachable:
        return QStringLiteral("the shop database %1 cannot be reached: %2; records are kept here "
                              "and sent when it answers")
            .arg(shop, reason);
    case State::Refused:
        return reason;
    case State::Off:
    case State::NotTried:
    case State::Reachable:
        break;
    }
    return {};
}

ShopLink::ShopLink(ShopUrl url, LocalJournalOptions local, int connectTimeoutSeconds)
    : url_(std::move(url)), local_(std::move(local)),
      connectTimeoutSeconds_(connectTimeoutSeconds) {
    status_.state = ShopStatus::State::NotTried;
    status_.shop = url_.shownName();
    // Started last, when the starting status is set, since run() may use the members at once.
    thread_ = std::thread([this] { run(); });
}

// The flag is set under the mutex, so the thread cannot miss it between testing its wait condition
// and going to sleep. join() then waits for the query or batch in progress.
ShopLink::~ShopLink() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    thread_.join();
}

// Calls made before the thread takes up the wanted sync share one promise and one outcome. run()
// empties nextSync_ before it starts, so a call during a sync asks for a further one, which picks
// up records added too late for the first.
std::shared_future<SyncOutcome> ShopLink::startSync() {
    std::shared_future<SyncOutcome> result;
    {
        std::lock_guard lock(mutex_);
        if (!nextSync_) {
            nextSync_ = std::make_shared<std::promise<SyncOutcome>>();
            nextSyncResult_ = nextSync_->get_future().share();
            // Once run() has ended nothing would settle a new promise, so it is settled here; -1
            // stands for an unknown number of unsent records.
            if (stopping_) {
                nextSync_->set_value({false, 0, -1, QStringLiteral("the tool is ending")});
                nextSync_.reset();
                return nextSyncResult_;
            }
        }
        result = nextSyncResult_;
    }
    wake_.notify_all();
    return result;
}

ShopStatus ShopLink::status() const {
    std::lock_guard lock(mutex_);
    return status_;
}

void ShopLink::setStatusCallback(std::function<void(const ShopStatus &)> callback) {
    std::lock_guard lock(mutex_);
    callback_ = std::move(callback);
}

// Reason and count change without notice; the callback runs only when the state does, so going
// from 40 unsent to 0 while Reachable is silent. A negative unsent keeps the earlier count. The
// callback is called without the mutex, so it may call status(), which locks it.
void ShopLink::setState(ShopStatus::State state, const QString &reason, qint64 unsent) {
    ShopStatus now;
    std::function<void(const ShopStatus &)> callback;
    {
        std::lock_guard lock(mutex_);
        const bool changed = status_.state != state;
        status_.state = state;
        status_.reason = reason;
        if (unsent >= 0)
            status_.unsent = unsent;
        if (!changed)
            return;
        now = status_;
        callback = callback_;
    }
    if (callback)
        callback(now);
}

// Queues the query for the link's thread and gives no answer when the link is stopping, the wait
// runs out or the shop reports an error. The queued function shares the promise, so a query that
// outlasts its caller can still deliver its result and update the status.
std::optional<ShopDatabase::Answer>
ShopLink::ask(std::function<ShopDatabase::Answer(ShopDatabase &)> query,
              std::chrono::milliseconds wait) {
    auto answer = std::make_shared<std::promise<ShopDatabase::Answer>>();
    std::future<ShopDatabase::Answer> result = answer->get_future();
    {
        std::lock_guard lock(mutex_);
        if (stopping_)
            return std::nullopt;
        queries_.push_back([this, answer, query = std::move(query)](ShopDatabase &shop) {
            ShopDatabase::Answer got = query(shop);
            if (got.error.isEmpty())
                setState(ShopStatus::State::Reachable, {}, -1);
            else
                setState(ShopStatus::State::Unreachable, got.error, -1);
            answer->set_value(std::move(got));
        });
    }
    wake_.notify_all();
    if (result.wait_for(wait) != std::future_status::ready)
        return std::nullopt;
    try {
        ShopDatabase::Answer got = result.get();
        if (got.error.isEmpty())
            return got;
    } catch (const std::future_error &) {
        // dropped by a link that was ending
    }
    return std::nullopt;
}

// With 450 records waiting, batches of 200, 200 and 50 are sent, and the empty fourth one ends the
// loop with reached set. If the second insert fails, sent stays at 200 and unsent counts the other
// 250.
SyncOutcome ShopLink::sync(ShopDatabase &shop, LocalJournal &local) {
    SyncOutcome outcome;
    const QString key = url_.key();
    const auto unreachable = [&](const QString &why) {
        outcome.reason = why;
        const LocalJournal::Count count = local.unsentCount(key);
        outcome.unsent = count.error.failed() ? -1 : count.count;
        setState(ShopStatus::State::Unreachable, why, outcome.unsent);
        return outcome;
    };
    if (const QString why = shop.connect(); !why.isEmpty())
        return unreachable(why);
    for (;;) {
        {
            std::lock_guard lock(mutex_);
            if (stopping_) {
                outcome.reason = QStringLiteral("the tool is ending");
                break;
            }
        }
        const RecordsAnswer batch = local.unsent(key, batchSize);
        if (batch.error.failed()) {
            outcome.reason = batch.error.text;
            return outcome;
        }
        if (batch.records.empty()) {
            outcome.reached = true;
            break;
        }
        if (const QString why = shop.insert(batch.records); !why.isEmpty())
            return unreachable(why);
        // Marked only after insert() has committed, so a failed batch stays unsent. The last id
        // stands for the whole batch, which must therefore come in rising id order.
        if (const JournalError marked = local.markSent(key, batch.records.back().id);
            marked.failed()) {
            // Sent but not marked: the next sync sends them again, and the
            // shop keeps each once.
            outcome.reason = marked.text;
            return outcome;
        }
        outcome.sent += static_cast<int>(batch.records.size());
    }
    const LocalJournal::Count count = local.unsentCount(key);
    outcome.unsent = count.error.failed() ? -1 : count.count;
    setState(ShopStatus::State::Reachable, {}, outcome.unsent);
    return outcome;
}

// Holds the mutex except while waiting or working, so callers can queue more meanwhile. The queue
// is looked at again after each piece of work, which puts queries ahead of a waiting sync, though
// not of one already running.
void ShopLink::run() {
    // The thread's own connections, made and dropped here (Qt SQL's rule).
    ShopDatabase shop(url_, connectTimeoutSeconds_);
    LocalJournal local(local_);
    std::unique_lock lock(mutex_);
    for (;;) {
        wake_.wait(lock, [this] { return stopping_ || !queries_.empty() || nextSync_; });
        if (stopping_)
            break;
        if (!queries_.empty()) {
            auto query = std::move(queries_.front());
            queries_.pop_front();
            lock.unlock();
            query(shop);
            lock.lock();
            continue;
        }
        auto promise = std::move(nextSync_);
        nextSync_.reset();
        lock.unlock();
        promise->set_value(sync(shop, local));
        lock.lock();
    }
    // A caller may be waiting on this future without a time limit, so it gets an outcome before
    // the thread ends.
    if (nextSync_) {
        nextSync_->set_value({false, 0, -1, QStringLiteral("the tool is ending")});
        nextSync_.reset();
    }
    // Queries still waiting are dropped: their callers have stopped waiting.
    queries_.clear();
}

} // namespace vostrel
