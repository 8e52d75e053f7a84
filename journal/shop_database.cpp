// The shop database on PostgreSQL.
#include "journal/shop_database.h"

#include "journal/record_columns.h"
#include "journal/schema.h"
#include "journal/sql_connection.h"

#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>

namespace vostrel {

namespace {

// Stores and queries records in PostgreSQL over one named Qt connection that is opened on demand.
// insert() and select() call connect() first, which opens the connection and brings the schema up
// to date; the public queries differ in the terms, values and limit they pass to select(). On a
// database error failed() clears connected_ and returns a one-line reason, and the next call drops
// the old connection and opens a new one. The connection is looked up by name where it is needed,
// as Qt wants no handle or query of it alive when it is removed.
const QString postgresDriver = QStringLiteral("QPSQL");
// The advisory lock that the making of the schema holds (any fixed number).
constexpr qint64 schemaLock = 0x766f737472656c;

} // namespace

// Trims before the search, so that leading blank lines are not taken for the first line, and again
// after the cut, which removes the carriage return of a line that ended in CR LF.
QString firstLine(const QString &text) {
    const QString trimmed = text.trimmed();
    const int end = trimmed.indexOf(QLatin1Char('\n'));
    return (end < 0 ? trimmed : trimmed.left(end)).trimmed();
}

ShopDatabase::ShopDatabase(ShopUrl url, int connectTimeoutSeconds)
    : url_(std::move(url)), connectTimeoutSeconds_(connectTimeoutSeconds),
      connection_(uniqueConnectionName("shop")) {}

ShopDatabase::~ShopDatabase() {
    disconnect();
}

void ShopDatabase::disconnect() {
    dropConnection(connection_);
    connected_ = false;
}

QString ShopDatabase::failed(const QSqlError &error) {
    QString why = firstLine(error.databaseText());
    if (why.isEmpty())
        why = firstLine(error.text());
    // Dropped by the next connect(), once no query of it is alive.
    connected_ = false;
    return why;
}

void ShopDatabase::rollback(QSqlQuery &query) {
    // A connection the server has ended is closed by the driver already.
    if (QSqlDatabase::database(connection_, false).isOpen())
        query.exec(QStringLiteral("ROLLBACK"));
}

QString ShopDatabase::connect() {
    if (connected_)
        return {};
    // Clears away a connection left by an earlier failure, which would still be registered under
    // the name that addDatabase() uses below.
    disconnect();
    if (!QSqlDatabase::isDriverAvailable(postgresDriver))
        return QStringLiteral("the Qt SQL driver QPSQL is not installed (package "
                              "libqt6sql6-psql)");
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(postgresDriver, connection_);
        db.setHostName(url_.host);
        if (url_.port > 0)
            db.setPort(url_.port);
        db.setDatabaseName(url_.dbname);
        // The connect timeout is in seconds, but the statement and TCP timeouts are in
        // milliseconds: a connect timeout of 3 gives 9000 for both.
        db.setUserName(url_.user);
        // A bench never waits long on a shop that is away: a short connect,
        // keepalives that give up on a dead line within seconds, and a
        // statement that hangs (a lock held on the server) ended. The
        // server's notices stay off the tool's standard error.
        const int statementMs = connectTimeoutSeconds_ * 3000;
        QStringList options{QStringLiteral("connect_timeout=%1").arg(connectTimeoutSeconds_),
                            QStringLiteral("keepalives=1"),
                            QStringLiteral("keepalives_idle=5"),
                            QStringLiteral("keepalives_interval=2"),
                            QStringLiteral("keepalives_count=2"),
                            QStringLiteral("tcp_user_timeout=%1").arg(statementMs),
                            QStringLiteral("application_name=vostreltool"),
                            QStringLiteral("options='-c statement_timeout=%1 -c "
                                           "client_min_messages=warning'")
                                .arg(statementMs)};
        options << url_.options;
        db.setConnectOptions(options.join(QLatin1Char(';')));
        if (!db.open())
            return failed(db.lastError());
    }
    connected_ = true;
    if (QString why = makeSchema(); !why.isEmpty()) {
        // A database error has cleared the flag in failed() already, but the refusal of a newer
        // schema does not pass through there. Either way the next call starts afresh.
        connected_ = false;
        return why;
    }
    return {};
}

// Runs the steps above the stored version and then replaces the version row, all in one
// transaction, so a failure half way leaves the schema as it was. With 0 found and 1 the newest,
// step 1 runs; a bench that waited for the lock meanwhile then finds 1 and runs no step.
QString ShopDatabase::makeSchema() {
    QSqlQuery query(QSqlDatabase::database(connection_, false));
    const auto &steps = shopSchemaSteps();
    const int newest = newestVersion(steps);
    // A bench that may only read and insert finds the schema made: no DDL,
    // no privilege to make it needed.
    if (query.exec(QStringLiteral("SELECT max(version) FROM vostreltool.schema_version")) &&
        query.next() && query.value(0).toInt() == newest)
        return {};
    const auto fail = [this, &query] {
        // Copied before rollback(), which may run another statement on the same query and so
        // replace its last error.
        const QSqlError error = query.lastError();
        rollback(query);
        return failed(error);
    };
    // The transaction begins after the version query above, whose failure on a missing table would
    // otherwise abort it. The lock belongs to the transaction, so COMMIT or ROLLBACK frees it.
    if (!query.exec(QStringLiteral("BEGIN")) ||
        !query.exec(QStringLiteral("SELECT pg_advisory_xact_lock(%1)").arg(schemaLock)) ||
        !query.exec(QStringLiteral("CREATE SCHEMA IF NOT EXISTS vostreltool")) ||
        !query.exec(QStringLiteral("CREATE TABLE IF NOT EXISTS vostreltool.schema_version "
                                   "(version integer NOT NULL)")) ||
        !query.exec(QStringLiteral("SELECT coalesce(max(version), 0) FROM "
                                   "vostreltool.schema_version")) ||
        !query.next())
        return fail();
    const int found = query.value(0).toInt();
    if (found > newest) {
        rollback(query);
        return QStringLiteral("its schema has version %1, made by a newer version of this tool "
                              "(this one knows up to %2)")
            .arg(found)
            .arg(newest);
    }
    for (const SchemaStep &step : steps) {
        if (step.version <= found)
            continue;
        for (const char *statement : step.statements)
            if (!query.exec(QString::fromLatin1(statement)))
                return fail();
    }
    if (!query.exec(QStringLiteral("DELETE FROM vostreltool.schema_version")) ||
        !query.exec(
            QStringLiteral("INSERT INTO vostreltool.schema_version VALUES (%1)").arg(newest)) ||
        !query.exec(QStringLiteral("COMMIT")))
        return fail();
    return {};
}

// Runs one INSERT per record inside one transaction, so the records arrive all together or not at
// all. A uuid already stored counts as success, which lets a caller repeat a batch when it could
// not tell whether the first try was committed.
QString ShopDatabase::insert(const std::vector<JournalRecord> &records) {
    if (QString why = connect(); !why.isEmpty())
        return why;
    QSqlQuery query(QSqlDatabase::database(connection_, false));
    const auto fail = [this, &query] {
        const QSqlError error = query.lastError();
        rollback(query);
        return failed(error);
    };
    if (!query.exec(QStringLiteral("BEGIN")) ||
        !query.prepare(QStringLiteral("INSERT INTO vostreltool.records (%1) VALUES (?, ?, ?, ?, ?, "
                                      "?, ?, ?, ?, ?, ?, ?, ?, ?) ON CONFLICT (uuid) DO NOTHING")
                           .arg(QLatin1String(recordColumns))))
        return fail();
    for (const JournalRecord &record : records) {
        bindRecord(query, record);
        if (!query.exec())
            return fail();
    }
    if (!query.exec(QStringLiteral("COMMIT")))
        return fail();
    return {};
}

// The where text goes into the SQL as it stands, so it must be made of fixed terms; data belongs
// in values, one for each question mark and in the same order.
ShopDatabase::Answer ShopDatabase::select(const QString &where, const QVariantList &values,
                                          int limit) {
    Answer answer;
    if ((answer.error = connect()); !answer.error.isEmpty())
        return answer;
    QSqlQuery query(QSqlDatabase::database(connection_, false));
    query.setForwardOnly(true);
    if (!query.prepare(QStringLiteral("SELECT %1 FROM vostreltool.records %2%3")
                           .arg(QLatin1String(recordColumns), where, limitTerm(limit)))) {
        answer.error = failed(query.lastError());
        return answer;
    }
    for (const QVariant &value : values)
        query.addBindValue(value);
    if (!query.exec()) {
        answer.error = failed(query.lastError());
        return answer;
    }
    while (query.next())
        if (auto record = readRecord(query, 0))
            answer.records.push_back(std::move(*record));
    return answer;
}

namespace {
// The shop's table has no row number, so records of the same millisecond are ordered by uuid: an
// arbitrary order, but the same for each query.
const QString newestFirst = QStringLiteral(" ORDER BY time_ms DESC, uuid DESC");
} // namespace

ShopDatabase::Answer ShopDatabase::history(uint32_t serial, int limit) {
    return select(QStringLiteral("WHERE serial = ?") + newestFirst, {serialValue(serial)}, limit);
}

ShopDatabase::Answer ShopDatabase::decidingWrite(uint32_t serial) {
    return select(QLatin1String(decidingWriteTerms) + newestFirst, {serialValue(serial)}, 1);
}

ShopDatabase::Answer ShopDatabase::newestKnownBlock(uint32_t serial) {
    return select(QLatin1String(knownBlockTerms) + newestFirst,
                  {serialValue(serial), erasedBlockBytes()}, 1);
}

ShopDatabase::Answer ShopDatabase::byUuid(const QUuid &uuid) {
    return select(QStringLiteral("WHERE uuid = ?"), {uuid.toString(QUuid::WithoutBraces)}, 1);
}

} // namespace vostrel
