// [Records] Database: what a postgresql:// URL gives the driver, what is
// refused and why, and a journal whose shop setting is refused.
#include "journal/journal.h"
#include "journal/shop_url.h"
#include "tests/journal/journal_fixture.h"

#include <gtest/gtest.h>

using namespace vostrel;
using vsttest::qs;

namespace {

// One row of the accepted-address table: the URL as a technician would type it, then each part the
// parser must give for it. A part the URL leaves out is an empty string, not null, because every
// pointer here goes into QLatin1String and is compared.
struct UrlRow {
    const char *url;
    const char *host;
    // -1 when the URL names no port, which keeps that apart from any real one.
    int port;
    const char *dbname;
    const char *user;
    // Each entry is key=value after percent-decoding, in the order of the URL's query.
    QStringList options;
    const char *shown;
};

// The rows cover both schemes, a bracketed IPv6 host, a socket folder given as %2Frun%2Fpostgresql
// or as ?host=, and blanks around the address. A percent sequence is decoded inside its own part:
// b%40nch becomes the user b@nch and does not split the host.
TEST(ShopUrl, TheDriversPartsOfAnAddress) {
    const UrlRow rows[] = {
        {"postgresql://db.shop.lan/calibration",
         "db.shop.lan",
         -1,
         "calibration",
         "",
         {},
         "db.shop.lan"},
        {"postgresql://bench@db.shop.lan:5433/calibration",
         "db.shop.lan",
         5433,
         "calibration",
         "bench",
         {},
         "db.shop.lan:5433"},
        {"postgres://bench@[fd00::5]:5432/shop",
         "fd00::5",
         5432,
         "shop",
         "bench",
         {},
         "fd00::5:5432"},
        {"postgresql://%2Frun%2Fpostgresql/shop",
         "/run/postgresql",
         -1,
         "shop",
         "",
         {},
         "/run/postgresql"},
        {"postgresql:///shop?host=/run/postgresql&port=5444&user=bench",
         "/run/postgresql",
         5444,
         "shop",
         "bench",
         {},
         "/run/postgresql:5444"},
        {"postgresql:///?service=benches",
         "",
         -1,
         "",
         "",
         {QStringLiteral("service=benches")},
         "of service benches"},
        {"postgresql://db/shop?sslmode=verify-full&sslrootcert=/etc/ssl/"
         "shop.pem&connect_timeout=60",
         "db",
         -1,
         "shop",
         "",
         {QStringLiteral("sslmode=verify-full"), QStringLiteral("sslrootcert=/etc/ssl/shop.pem")},
         "db"},
        {"postgresql:///shop?passfile=/home/tech/.pgpass-shop",
         "",
         -1,
         "shop",
         "",
         {QStringLiteral("passfile=/home/tech/.pgpass-shop")},
         "on this machine"},
        {"  postgresql://b%40nch@db/sh%20op  ", "db", -1, "sh op", "b@nch", {}, "db"},
    };
    for (const UrlRow &row : rows) {
        SCOPED_TRACE(row.url);
        const ShopUrlParse parsed = parseShopUrl(QLatin1String(row.url));
        // Stops the whole test at the first refused row, since the checks below dereference url.
        ASSERT_TRUE(parsed.url) << parsed.error.toStdString();
        EXPECT_EQ(parsed.url->host, QLatin1String(row.host));
        EXPECT_EQ(parsed.url->port, row.port);
        EXPECT_EQ(parsed.url->dbname, QLatin1String(row.dbname));
        EXPECT_EQ(parsed.url->user, QLatin1String(row.user));
        // Host, port and user given in the query go to their own fields and are absent here. The
        // connect_timeout=60 of one row must be absent too, while sslmode and sslrootcert stay.
        EXPECT_EQ(parsed.url->options, row.options);
        // The port is shown only when the URL gives one: db.shop.lan against db.shop.lan:5433.
        // With no host, the name falls back to the service or to "on this machine".
        EXPECT_EQ(parsed.url->shownName(), QLatin1String(row.shown));
    }
}

TEST(ShopUrl, TheKeyNamesTheDatabaseNotTheUser) {
    // Dereferences the result unchecked, so use it only with addresses that parse.
    const auto key = [](const char *url) { return parseShopUrl(QLatin1String(url)).url->key(); };
    EXPECT_EQ(key("postgresql://a@db:5432/shop"), key("postgresql://b@db:5432/shop"));
    EXPECT_NE(key("postgresql://db:5432/shop"), key("postgresql://db:5433/shop"));
    EXPECT_NE(key("postgresql://db/shop"), key("postgresql://db/other"));
    // Neither address has a host or database name, so the service alone must tell the keys apart.
    EXPECT_NE(key("postgresql:///?service=a"), key("postgresql:///?service=b"));
}

// A refused address and a fragment its error must contain; a fragment leaves the rest of the
// wording free to change.
struct RefusedRow {
    const char *url;
    const char *because;
};

// An empty password is refused like a filled one, both before the @ and in the query. Ports are
// tried just outside the range, at 0 and 65536.
TEST(ShopUrl, RefusedAddressesSayWhy) {
    const RefusedRow rows[] = {
        {"postgresql://bench:secret@db/shop", "~/.pgpass"},
        {"postgresql://bench:@db/shop", "password"},
        {"postgresql://db/shop?password=secret", "~/.pgpass"},
        {"postgresql://db/shop?user=bench&password=", "service file"},
        {"mysql://db/shop", "postgresql:// URL"},
        {"db.shop.lan", "postgresql:// URL"},
        {"postgresql://db:0/shop", "port"},
        {"postgresql://db:65536/shop", "port"},
        {"postgresql://db:x/shop", "port"},
        {"postgresql://db/shop?port=99999", "port"},
        {"postgresql://db/sh%ZZop", "percent-encoded"},
        {"postgresql://db/shop?options=-c%20x", "\"options\""},
        {"postgresql://db/shop?sslmode=require;host=evil", "semicolon"},
        {"postgresql://db/shop?application_name=a%20b", "blank"},
    };
    for (const RefusedRow &row : rows) {
        SCOPED_TRACE(row.url);
        const ShopUrlParse parsed = parseShopUrl(QLatin1String(row.url));
        EXPECT_FALSE(parsed.url);
        // The prefix names the setting, so the message makes sense wherever it is shown.
        EXPECT_TRUE(parsed.error.startsWith(QStringLiteral("[Records] Database is refused: ")))
            << parsed.error.toStdString();
        EXPECT_TRUE(parsed.error.contains(QLatin1String(row.because)))
            << parsed.error.toStdString();
        // A refused address is never repeated: it may hold a password.
        EXPECT_FALSE(parsed.error.contains(QStringLiteral("secret")));
    }
}

TEST(ShopSetting, ARefusedAddressIsToldAndTheJournalWorksLocally) {
    vsttest::ScratchDir scratch;
    JournalOptions options;
    options.path = qs(scratch.file("records.db"));
    options.shopUrl = QStringLiteral("postgresql://bench:secret@db/shop");
    options.origin = vsttest::testOrigin();
    Journal journal(options);
    const ShopStatus status = journal.shopStatus();
    // Refused is settled by parsing alone, so it can be read right after construction without
    // waiting for a connection.
    EXPECT_EQ(status.state, ShopStatus::State::Refused);
    EXPECT_TRUE(status.message().contains(QStringLiteral("~/.pgpass")))
        << status.message().toStdString();
    // The leading 1 is the serial that the history call below looks up.
    EXPECT_TRUE(journal.append({1, 2, 3}, RecordKind::Read, vsttest::blockFrom(1)).ok());
    const RecordsAnswer history = journal.history(1, 10);
    EXPECT_EQ(history.records.size(), 1u);
    // NotAsked differs from Missing, which is the answer when a usable address does not respond.
    EXPECT_EQ(history.shop, ShopPart::NotAsked);
    const auto outcome = journal.syncNow(std::chrono::seconds(5));
    // An empty outcome would mean the time ran out; a refused shop still has to give a finished,
    // unreached one.
    ASSERT_TRUE(outcome);
    EXPECT_FALSE(outcome->reached);
    EXPECT_EQ(outcome->reason, status.reason);
}

TEST(ShopSetting, NoShopIsOffAndASyncEndsAtOnceUnreached) {
    vsttest::ScratchDir scratch;
    // The initialisers are positional, so reordering the members of JournalOptions changes what
    // this line sets.
    Journal journal({qs(scratch.file("records.db")), {}, {}, vsttest::testOrigin(), 1000});
    EXPECT_EQ(journal.shopStatus().state, ShopStatus::State::Off);
    EXPECT_TRUE(journal.shopStatus().message().isEmpty());
    // With a limit of zero there is no time to wait, so an outcome here proves that the sync ended
    // at once.
    const auto outcome = journal.syncNow(std::chrono::milliseconds(0));
    ASSERT_TRUE(outcome);
    EXPECT_FALSE(outcome->reached);
}

} // namespace
