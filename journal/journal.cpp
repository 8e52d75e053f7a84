// The journal: the local one first, the shop's records merged in.
#include "journal/journal.h"

#include <QSet>
#include <algorithm>

namespace vostrel {

// Answers journal queries from the local journal and, when a shop link exists, adds what the shop
// knows. An append goes to the local journal first, and only a successful one starts a sync.
// Queries that include the shop pass through askShop(), which notes in the answer whether the shop
// took part. history() then merges both lists, while the single-record queries use newestOf() to
// keep the newer of two records; newerThan() decides in both cases. all() and byId() stay local.
bool newerThan(const JournalRecord &a, const JournalRecord &b) {
    if (a.time != b.time)
        return a.time > b.time;
    if (a.id != 0 && b.id != 0 && a.id != b.id)
        return a.id > b.id;
    return a.uuid.toString() > b.uuid.toString();
}

std::vector<JournalRecord> mergeNewestFirst(std::vector<JournalRecord> local,
                                            const std::vector<JournalRecord> &shop, int limit) {
    QSet<QUuid> seen;
    for (const JournalRecord &record : local)
        seen.insert(record.uuid);
    for (const JournalRecord &record : shop)
        if (!seen.contains(record.uuid)) {
            // Also drops a record that the shop's list holds twice.
            seen.insert(record.uuid);
            local.push_back(record);
        }
    std::sort(local.begin(), local.end(), newerThan);
    // Cut only after sorting, since either side may hold the newest records: ten from each with a
    // limit of 10 leave the ten newest of the twenty.
    if (limit >= 0 && local.size() > static_cast<std::size_t>(limit))
        local.resize(static_cast<std::size_t>(limit));
    return local;
}

Journal::Journal(JournalOptions options)
    : options_(std::move(options)),
      local_(LocalJournalOptions{options_.path, options_.backupRoot, options_.busyTimeoutMs}) {
    openReport_ = local_.open();
    // With no URL, link_ stays null and refused_ keeps its default state. A URL that does not
    // parse also leaves link_ null, but its reason is kept for shopStatus() and startSync().
    if (options_.shopUrl.trimmed().isEmpty())
        return;
    const ShopUrlParse parsed = parseShopUrl(options_.shopUrl);
    if (!parsed.url) {
        refused_.state = ShopStatus::State::Refused;
        refused_.reason = parsed.error;
        return;
    }
    // The link reads the unsent records through a connection of its own.
    link_ = std::make_unique<ShopLink>(
        *parsed.url, LocalJournalOptions{options_.path, QString(), options_.busyTimeoutMs},
        options_.shopConnectTimeoutSeconds);
}

Journal::~Journal() = default;

AppendResult Journal::append(JournalRecord &record) {
    AppendResult result = local_.append(record);
    // The sync's outcome is not waited for and does not alter the result of the append.
    if (result.ok() && link_)
        link_->startSync();
    return result;
}

AppendResult Journal::append(const PhoneIdentity &phone, RecordKind kind, const PucWasRecord &block,
                             std::optional<WriteStep> failedStep, const QString &detail) {
    JournalRecord record = makeRecord(options_.origin, phone, kind, block, failedStep, detail);
    return append(record);
}

std::optional<ShopDatabase::Answer>
Journal::askShop(std::function<ShopDatabase::Answer(ShopDatabase &)> query, ShopPart &part) {
    part = ShopPart::NotAsked;
    if (!link_)
        return std::nullopt;
    // Stands until an answer arrives, so a shop that is unreachable and one that gives no answer
    // in time are reported alike.
    part = ShopPart::Missing;
    if (link_->status().state == ShopStatus::State::Unreachable) {
        // Known to be away: answer from here at once, and try it again.
        link_->startSync();
        return std::nullopt;
    }
    auto answer = link_->ask(std::move(query), std::chrono::milliseconds(options_.shopWaitMs));
    if (answer)
        part = ShopPart::Included;
    return answer;
}

RecordsAnswer Journal::history(uint32_t serial, int limit) {
    RecordsAnswer answer = local_.history(serial, limit);
    // The shop is asked for the full limit too, because all of the newest records may be there.
    const auto shop = askShop(
        [serial, limit](ShopDatabase &db) { return db.history(serial, limit); }, answer.shop);
    if (shop)
        answer.records = mergeNewestFirst(std::move(answer.records), shop->records, limit);
    return answer;
}

RecordsAnswer Journal::all(int limit) {
    return local_.all(limit);
}

RecordAnswer Journal::byId(qint64 id) {
    return local_.byId(id);
}

// Looks only at the shop's first record, so the query must put the newest first. The shop's record
// wins if there is no local one or if it is strictly newer; an error in the local answer stays in
// place either way.
RecordAnswer Journal::newestOf(RecordAnswer answer,
                               std::function<ShopDatabase::Answer(ShopDatabase &)> query) {
    const auto shop = askShop(std::move(query), answer.shop);
    if (shop && !shop->records.empty() &&
        (!answer.record || newerThan(shop->records.front(), *answer.record)))
        answer.record = shop->records.front();
    return answer;
}

RecordAnswer Journal::byUuid(const QUuid &uuid) {
    RecordAnswer answer = local_.byUuid(uuid);
    // A unique id names one record, so a local hit needs no wait for the shop. A local error is
    // returned as it is.
    if (answer.record || answer.error.failed())
        return answer;
    return newestOf(std::move(answer), [uuid](ShopDatabase &db) { return db.byUuid(uuid); });
}

RecordAnswer Journal::last(uint32_t serial) {
    return newestOf(local_.last(serial),
                    [serial](ShopDatabase &db) { return db.history(serial, 1); });
}

RecordAnswer Journal::pendingWrite(uint32_t serial) {
    RecordAnswer answer = newestOf(local_.decidingWrite(serial),
                                   [serial](ShopDatabase &db) { return db.decidingWrite(serial); });
    // Tested only after both sides are compared. If this bench has a "write started" from 10:00
    // and the shop a "write verified" from 10:05, the later one decides and nothing is pending.
    if (answer.record && !leavesWritePending(answer.record->kind))
        answer.record.reset();
    return answer;
}

RecordAnswer Journal::newestKnownBlock(uint32_t serial) {
    return newestOf(local_.newestKnownBlock(serial),
                    [serial](ShopDatabase &db) { return db.newestKnownBlock(serial); });
}

std::shared_future<SyncOutcome> Journal::startSync() {
    if (link_)
        return link_->startSync();
    // The promise is fulfilled before its future is handed out, so callers, syncNow() among them,
    // get the reason at once.
    std::promise<SyncOutcome> none;
    none.set_value({false, 0, -1,
                    refused_.state == ShopStatus::State::Refused
                        ? refused_.reason
                        : QStringLiteral("no shop database is set ([Records] Database)")});
    return none.get_future().share();
}

std::optional<SyncOutcome> Journal::syncNow(std::chrono::milliseconds wait) {
    std::shared_future<SyncOutcome> result = startSync();
    // Running out of time ends only the waiting; the sync itself is not cancelled here.
    if (result.wait_for(wait) != std::future_status::ready)
        return std::nullopt;
    return result.get();
}

ShopStatus Journal::shopStatus() const {
    return link_ ? link_->status() : refused_;
}

void Journal::onShopStatusChanged(std::function<void(const ShopStatus &)> callback) {
    // Without a link the callback is dropped: refused_ is set only in the constructor, so there is
    // no later change to report.
    if (link_)
        link_->setStatusCallback(std::move(callback));
}

} // namespace vostrel
