// Two benches, each with its own local journal, on one real PostgreSQL 15
// server that this program starts (a private cluster on a Unix socket, the
// password from a password file): records reach the shop, a write
// interrupted on one bench is pending on the other, and with the server
// stopped both go on working and their records arrive once it is back.
// One server for the whole program (one initdb), stopped at its end.
#include "journal/journal.h"
#include "tests/journal/journal_fixture.h"
#include "tests/support/postgres_server.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <mutex>

using namespace vostrel;
using vsttest::blockFrom;
using vsttest::qs;
using vsttest::recordAt;

namespace {

vsttest::PostgresServer *server = nullptr;

class ShopServer : public ::testing::Environment {
  public:
    void SetUp() override {
        server_ = std::make_unique<vsttest::PostgresServer>();
        ASSERT_TRUE(server_->create()) << server_->error();
        // What a bench's ~/.pgpass does, without touching this machine's.
        ::setenv("PGPASSFILE", server_->passwordFile().c_str(), 1);
        server = server_.get();
    }
    void TearDown() override {
        server = nullptr;
        server_.reset(); // stops the server, failed test or not
    }

  private:
    std::unique_ptr<vsttest::PostgresServer> server_;
};

const auto *const registered = ::testing::AddGlobalTestEnvironment(new ShopServer);

constexpr auto syncLimit = std::chrono::seconds(60);

class Bench {
  public:
    Bench(const vsttest::ScratchDir &scratch, const char *name) : journal(options(scratch, name)) {
        journal.onShopStatusChanged([this](const ShopStatus &status) {
            std::lock_guard lock(mutex);
            told.push_back(status);
        });
    }
    static JournalOptions options(const vsttest::ScratchDir &scratch, const char *name) {
        JournalOptions options;
        options.path = qs(scratch.file(std::string(name) + ".db"));
        options.shopUrl = qs(server->url());
        options.origin = {QLatin1String(name), QStringLiteral("tech"), QStringLiteral("vostrel"),
                          QStringLiteral("1.1")};
        options.shopWaitMs = 30000;
        return options;
    }
    JournalRecord add(std::optional<uint32_t> serial, RecordKind kind, int second, uint16_t words) {
        JournalRecord record = recordAt(serial, kind, second, blockFrom(words));
        record.origin = journal.origin();
        const AppendResult result = journal.append(record);
        EXPECT_TRUE(result.ok()) << result.error.text.toStdString();
        return record;
    }
    SyncOutcome sync() {
        const auto outcome = journal.syncNow(syncLimit);
        EXPECT_TRUE(outcome) << "no sync within a minute";
        return outcome.value_or(SyncOutcome{});
    }
    std::vector<ShopStatus> toldSoFar() {
        std::lock_guard lock(mutex);
        return told;
    }

    // Before the journal: its thread may still call back until it is gone.
    std::mutex mutex;
    std::vector<ShopStatus> told;
    Journal journal;
};

std::string shopCount(const std::string &where) {
    std::string out;
    EXPECT_TRUE(server->psql("SELECT count(*) FROM vostreltool.records WHERE " + where, &out))
        << out;
    while (!out.empty() && (out.back() == '\n' || out.back() == ' '))
        out.pop_back();
    return out;
}

TEST(ShopDatabase, AWriteInterruptedOnOneBenchIsPendingOnTheNext) {
    ASSERT_NE(server, nullptr);
    vsttest::ScratchDir scratch;
    Bench first(scratch, "bench-1");
    Bench second(scratch, "bench-2");
    constexpr uint32_t serial = 0x5001;
    const JournalRecord read = first.add(serial, RecordKind::Read, 0, 10);
    const JournalRecord started = first.add(serial, RecordKind::WriteStarted, 1, 20);
    first.add(std::nullopt, RecordKind::WriteStarted, 2, 30);
    const SyncOutcome sent = first.sync();
    EXPECT_TRUE(sent.reached) << sent.reason.toStdString();
    EXPECT_EQ(sent.unsent, 0);
    EXPECT_EQ(first.journal.shopStatus().state, ShopStatus::State::Reachable);
    EXPECT_EQ(shopCount("host = 'bench-1'"), "3");

    // The second bench has nothing of this phone itself.
    const RecordAnswer pending = second.journal.pendingWrite(serial);
    EXPECT_EQ(pending.shop, ShopPart::Included);
    ASSERT_TRUE(pending.record);
    EXPECT_EQ(pending.record->uuid, started.uuid);
    EXPECT_EQ(pending.record->block, blockFrom(20));
    EXPECT_EQ(pending.record->origin.host, QStringLiteral("bench-1"));
    const RecordsAnswer history = second.journal.history(serial, 10);
    EXPECT_EQ(history.shop, ShopPart::Included);
    ASSERT_EQ(history.records.size(), 2u);
    EXPECT_EQ(history.records[0].uuid, started.uuid);
    EXPECT_EQ(history.records[1].uuid, read.uuid);
    EXPECT_EQ(second.journal.newestKnownBlock(serial).record->uuid, read.uuid);
    EXPECT_EQ(second.journal.byUuid(started.uuid).record->block, blockFrom(20));
    EXPECT_EQ(second.journal.last(serial).record->uuid, started.uuid);
    // A phone with no serial is matched to nothing, on either bench.
    EXPECT_FALSE(second.journal.pendingWrite(0).record);

    // The second bench finishes the write: pending nowhere any more.
    const JournalRecord verified = second.add(serial, RecordKind::WriteVerified, 3, 20);
    EXPECT_TRUE(second.sync().reached);
    EXPECT_FALSE(first.journal.pendingWrite(serial).record);
    EXPECT_FALSE(second.journal.pendingWrite(serial).record);
    EXPECT_EQ(first.journal.newestKnownBlock(serial).record->uuid, verified.uuid);
}

TEST(ShopDatabase, WithTheServerStoppedBothBenchesGoOnAndTheirRecordsArriveWhenItIsBack) {
    ASSERT_NE(server, nullptr);
    vsttest::ScratchDir scratch;
    Bench first(scratch, "bench-3");
    Bench second(scratch, "bench-4");
    EXPECT_TRUE(first.sync().reached);
    ASSERT_TRUE(server->stop());

    constexpr uint32_t serial = 0x5002;
    const JournalRecord started = first.add(serial, RecordKind::WriteStarted, 0, 40);
    second.add(serial, RecordKind::Read, 1, 50);
    for (Bench *bench : {&first, &second}) {
        const SyncOutcome outcome = bench->sync();
        EXPECT_FALSE(outcome.reached);
        EXPECT_EQ(outcome.unsent, 1);
        EXPECT_FALSE(outcome.reason.isEmpty());
        const ShopStatus status = bench->journal.shopStatus();
        EXPECT_EQ(status.state, ShopStatus::State::Unreachable);
        const QString message = status.message();
        EXPECT_TRUE(message.startsWith(QStringLiteral("the shop database %1:%2 cannot be reached: ")
                                           .arg(qs(server->socketFolder()))
                                           .arg(server->port())))
            << message.toStdString();
        EXPECT_TRUE(
            message.endsWith(QStringLiteral("; records are kept here and sent when it answers")))
            << message.toStdString();
    }
    // Told once, however often it is tried.
    first.sync();
    const auto told = first.toldSoFar();
    ASSERT_EQ(told.size(), 2u);
    EXPECT_EQ(told[0].state, ShopStatus::State::Reachable);
    EXPECT_EQ(told[1].state, ShopStatus::State::Unreachable);
    // Locally all goes on: the pending write is there, the shop's part missing.
    const RecordAnswer pending = first.journal.pendingWrite(serial);
    EXPECT_EQ(pending.shop, ShopPart::Missing);
    ASSERT_TRUE(pending.record);
    EXPECT_EQ(pending.record->uuid, started.uuid);
    EXPECT_FALSE(second.journal.pendingWrite(serial).record);

    ASSERT_TRUE(server->start()) << server->error();
    for (Bench *bench : {&first, &second}) {
        // A try started in the background may have sent it already.
        const SyncOutcome outcome = bench->sync();
        EXPECT_TRUE(outcome.reached) << outcome.reason.toStdString();
        EXPECT_EQ(outcome.unsent, 0);
        EXPECT_EQ(bench->journal.shopStatus().state, ShopStatus::State::Reachable);
    }
    EXPECT_EQ(shopCount("serial = 20482"), "2");
    EXPECT_EQ(first.toldSoFar().back().state, ShopStatus::State::Reachable);
    const RecordAnswer pendingThere = second.journal.pendingWrite(serial);
    EXPECT_EQ(pendingThere.shop, ShopPart::Included);
    ASSERT_TRUE(pendingThere.record);
    EXPECT_EQ(pendingThere.record->uuid, started.uuid);
    EXPECT_EQ(first.journal.history(serial, 10).records.size(), 2u);
    const RecordsAnswer everything = first.journal.history(serial, -1);
    EXPECT_EQ(everything.shop, ShopPart::Included);
    EXPECT_EQ(everything.records.size(), 2u);
}

TEST(ShopDatabase, ARecordSentTwiceIsStoredOnce) {
    ASSERT_NE(server, nullptr);
    vsttest::ScratchDir scratch;
    {
        Bench bench(scratch, "bench-5");
        for (int i = 0; i < 450; ++i) // more than one batch
            bench.add(0x5003, RecordKind::Read, i, static_cast<uint16_t>(i));
        // Appends start syncs of their own: whatever this one finds left.
        const SyncOutcome outcome = bench.sync();
        EXPECT_TRUE(outcome.reached);
        EXPECT_EQ(outcome.unsent, 0);
    }
    EXPECT_EQ(shopCount("serial = 20483"), "450");
    // A copy of that journal that has lost what it sent (restored from an
    // older image, say) sends them all again.
    std::filesystem::copy_file(scratch.file("bench-5.db"), scratch.file("bench-6.db"));
    {
        vsttest::RawDatabase raw(scratch.file("bench-6.db"));
        ASSERT_TRUE(raw.exec(QStringLiteral("DELETE FROM shop_progress")));
    }
    Bench copy(scratch, "bench-6");
    const SyncOutcome again = copy.sync();
    EXPECT_TRUE(again.reached);
    EXPECT_EQ(again.sent, 450);
    EXPECT_EQ(shopCount("serial = 20483"), "450");
}

TEST(ShopDatabase, AShopSchemaOfANewerToolIsLeftAloneAndToldAsTheReason) {
    ASSERT_NE(server, nullptr);
    vsttest::ScratchDir scratch;
    Bench bench(scratch, "bench-7");
    ASSERT_TRUE(bench.sync().reached); // the schema made
    ASSERT_TRUE(server->psql("UPDATE vostreltool.schema_version SET version = 99"));
    Bench newer(scratch, "bench-7b");
    newer.add(0x5004, RecordKind::Read, 0, 1);
    const SyncOutcome outcome = newer.sync();
    EXPECT_FALSE(outcome.reached);
    EXPECT_TRUE(outcome.reason.contains(QStringLiteral("newer version")))
        << outcome.reason.toStdString();
    EXPECT_EQ(newer.journal.shopStatus().state, ShopStatus::State::Unreachable);
    std::string out;
    ASSERT_TRUE(server->psql("SELECT version FROM vostreltool.schema_version", &out));
    EXPECT_EQ(out, "99\n");
    ASSERT_TRUE(server->psql("UPDATE vostreltool.schema_version SET version = 1"));
    EXPECT_TRUE(newer.sync().reached);
}

TEST(ShopDatabase, TheSchemaIsMadeWithItsVersionAndTheRolesPasswordComesFromThePasswordFile) {
    ASSERT_NE(server, nullptr);
    vsttest::ScratchDir scratch;
    {
        Bench maker(scratch, "bench-8");
        ASSERT_TRUE(maker.sync().reached);
    }
    std::string out;
    ASSERT_TRUE(server->psql("SELECT version FROM vostreltool.schema_version", &out));
    EXPECT_EQ(out, "1\n");
    // Without the password file the role cannot log in: the URL carries none.
    const std::string saved = std::getenv("PGPASSFILE");
    ::setenv("PGPASSFILE", "/nonexistent", 1);
    Bench bench(scratch, "bench-8b");
    const SyncOutcome outcome = bench.sync();
    ::setenv("PGPASSFILE", saved.c_str(), 1);
    EXPECT_FALSE(outcome.reached);
    EXPECT_TRUE(outcome.reason.contains(QStringLiteral("password")))
        << outcome.reason.toStdString();
}

} // namespace
