// The local journal on SQLite.
#include "journal/local_journal.h"

#include "journal/backup_import.h"
#include "journal/record_columns.h"
#include "journal/schema.h"
#include "journal/sql_connection.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QSysInfo>
#include <QVariant>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <sys/stat.h>
#include <thread>

namespace vostrel {

namespace {

const QString sqliteDriver = QStringLiteral("QSQLITE");
// The files SQLite keeps beside the database.
const char *const companions[] = {"-wal", "-shm", "-journal"};

// Looks at the name itself and does not follow a symbolic link, which checkPath depends on. An
// empty result means that lstat failed for whatever reason, not only that nothing is there.
std::optional<struct stat> lstatOf(const QString &path) {
    struct stat info {};
    if (::lstat(QFile::encodeName(path).constData(), &info) != 0)
        return std::nullopt;
    return info;
}

bool isCorrupt(const JournalError &error) {
    return error.kind == JournalError::Kind::Corrupt;
}

} // namespace

QString defaultJournalPath() {
    QString data = qEnvironmentVariable("XDG_DATA_HOME");
    if (data.isEmpty() || !QDir::isAbsolutePath(data))
        data = QDir::homePath() + QStringLiteral("/.local/share");
    return data + QStringLiteral("/vostreltool/records.db");
}

// Only the connection's name is settled here; no file is touched until open or the first call that
// needs the database. The name stays the same for the object's life, and the methods look the
// connection up by it.
LocalJournal::LocalJournal(LocalJournalOptions options)
    : options_(std::move(options)), connection_(uniqueConnectionName("journal")) {}

LocalJournal::~LocalJournal() {
    close();
}

// Also run before each attempt to open, so that addDatabase does not replace a connection still in
// use under the same name. device_ and inode_ keep their old values, which does no harm since
// ensureOpen tests open_ first.
void LocalJournal::close() {
    dropConnection(connection_);
    open_ = false;
}

JournalError LocalJournal::error(const QSqlError &sqlError, const char *doing) const {
    return sqliteError(sqlError, options_.path, QString::fromLatin1(doing), options_.busyTimeoutMs);
}

// Walks up from the database's folder to the first ancestor that exists, then makes the missing
// ones from the top down. For /x/a/b/records.db with only /x present, missing becomes /x/a,
// /x/a/b; prepend gives that order, which mkdir needs since it makes one level at a time.
JournalError LocalJournal::prepareFolder() const {
    // Each missing folder on the way is made private to its owner.
    const QString folder = QFileInfo(options_.path).absolutePath();
    QStringList missing;
    QString at = folder;
    for (; !QFileInfo::exists(at); at = QFileInfo(at).absolutePath()) {
        missing.prepend(at);
        // The parent of the root is the root again, so without this stop the loop would not end if
        // the root were reported as missing.
        if (QFileInfo(at).isRoot())
            break;
    }
    const auto notMade = [this](const QString &where, const QString &why) {
        return journalError(JournalError::Kind::FolderNotWritable,
                            QStringLiteral("the calibration journal %1 cannot be made: the folder "
                                           "%2 %3")
                                .arg(options_.path, where, why));
    };
    if (!QFileInfo(at).isDir())
        return notMade(at, QStringLiteral("is not a folder"));
    for (const QString &path : missing)
        if (::mkdir(QFile::encodeName(path).constData(), 0700) != 0 && errno != EEXIST)
            return notMade(path, QStringLiteral("cannot be made (%1)")
                                     .arg(QString::fromLocal8Bit(std::strerror(errno))));
    if (!QFileInfo(folder).isDir())
        return notMade(folder, QStringLiteral("is not a folder"));
    return {};
}

// Checks the database and its three companions, since SQLite would open those by name as well. A
// name that lstat cannot find passes: SQLite makes these files itself. openOnce calls this both
// before and after SQLite opens the database.
JournalError LocalJournal::checkPath() const {
    QStringList paths{options_.path};
    for (const char *suffix : companions)
        paths << options_.path + QLatin1String(suffix);
    for (const QString &path : paths) {
        const auto info = lstatOf(path);
        if (!info || S_ISREG(info->st_mode))
            continue;
        const QString what = S_ISLNK(info->st_mode)   ? QStringLiteral("a symbolic link")
                             : S_ISDIR(info->st_mode) ? QStringLiteral("a folder")
                                                      : QStringLiteral("not a regular file");
        return journalError(JournalError::Kind::UnsafePath,
                            QStringLiteral("the calibration journal %1 is refused: %2 is %3, "
                                           "not a database file of this tool; move it away")
                                .arg(options_.path, path, what));
    }
    return {};
}

JournalError LocalJournal::checkHeader() const {
    // Told before SQLite opens the file: SQLite drops the log beside a file
    // it cannot read, and the log is what a recovery would need.
    QFile file(options_.path);
    // A missing or empty file is a new database to SQLite, and one that cannot be read is left for
    // SQLite's open to explain, so none of these is called corrupt.
    if (!file.exists() || file.size() == 0 || !file.open(QIODevice::ReadOnly))
        return {};
    // The length of 16 takes in the string's closing NUL, which is part of the header: 15
    // characters and one zero byte. A shorter file yields fewer bytes, differs, and is reported as
    // corrupt.
    if (file.read(16) == QByteArray("SQLite format 3", 16))
        return {};
    return journalError(JournalError::Kind::Corrupt,
                        QStringLiteral("the calibration journal %1 is corrupt: it is not an "
                                       "SQLite database")
                            .arg(options_.path));
}

JournalError LocalJournal::configure() {
    QSqlDatabase db = QSqlDatabase::database(connection_, false);
    QSqlQuery query(db);
    if (!query.exec(QStringLiteral("PRAGMA journal_mode=WAL")))
        return error(query.lastError(), "cannot be opened");
    if (!query.next() ||
        query.value(0).toString().compare(QLatin1String("wal"), Qt::CaseInsensitive) != 0)
        return journalError(JournalError::Kind::Other,
                            QStringLiteral("the calibration journal %1 cannot be opened: it does "
                                           "not take write-ahead logging")
                                .arg(options_.path));
    // WAL mode is stored in the database file, but synchronous belongs to the connection and must
    // be set at each open. FULL syncs the log at every commit; without it append could return
    // before the row is on disk.
    if (!query.exec(QStringLiteral("PRAGMA synchronous=FULL")))
        return error(query.lastError(), "cannot be opened");
    return {};
}

// Brings the schema to the newest version in one transaction: tables, imported backups and version
// number are committed together or not at all. A failure thus leaves the old version number, and
// the next open starts the same work again.
JournalError LocalJournal::migrate(OpenReport &report) {
    QSqlDatabase db = QSqlDatabase::database(connection_, false);
    QSqlQuery query(db);
    // A database just made by SQLite has user_version 0, which is how a new file is recognised
    // further down.
    const auto version = [&query]() -> std::optional<int> {
        if (!query.exec(QStringLiteral("PRAGMA user_version")) || !query.next())
            return std::nullopt;
        return query.value(0).toInt();
    };
    const auto failed = [&](const char *doing) {
        // The error is taken before the rollback, because running ROLLBACK on the same query
        // replaces its last error.
        const JournalError e = error(query.lastError(), doing);
        query.exec(QStringLiteral("ROLLBACK"));
        return e;
    };
    const auto &steps = localSchemaSteps();
    const int newest = newestVersion(steps);
    std::optional<int> found = version();
    if (!found)
        return error(query.lastError(), "cannot be opened");
    // The usual case ends here without taking the write lock, so opening an up-to-date journal
    // does not wait for a writer.
    if (*found == newest)
        return {};
    // Made or brought up to date under the write lock, where a second program
    // opening the same file at once waits and then finds it done.
    if (!query.exec(QStringLiteral("BEGIN IMMEDIATE")))
        return error(query.lastError(), "cannot be opened");
    // Read again because the first value was taken without the lock. If another program finished
    // the work meanwhile, found equals newest, the loop below skips the steps, nothing is
    // imported, and the commit writes the same version number.
    found = version();
    if (!found)
        return failed("cannot be opened");
    if (*found > newest) {
        query.exec(QStringLiteral("ROLLBACK"));
        return journalError(JournalError::Kind::Other,
                            QStringLiteral("the calibration journal %1 has schema version %2, "
                                           "made by a newer version of this tool (this one knows "
                                           "up to %3); it is left as it is")
                                .arg(options_.path)
                                .arg(*found)
                                .arg(newest));
    }
    const bool making = *found == 0;
    for (const SchemaStep &step : steps) {
        // Only later steps run: a file at version 1 skips step 1 and gets step 2 onwards, while a
        // new file at 0 gets them all.
        if (step.version <= *found)
            continue;
        for (const char *statement : step.statements)
            if (!query.exec(QString::fromLatin1(statement)))
                return failed("cannot be made");
    }
    // Backups are read only when the database is made, not when an older one is upgraded. A new
    // file made after a corrupt one was moved aside counts as made, so it gets them again.
    if (making && !options_.backupRoot.isEmpty()) {
        const BackupScan scan = scanBackups(options_.backupRoot, QSysInfo::machineHostName());
        // The placeholders must match recordColumns in number and bindRecord in order; insert has
        // the same list and must change with this one. OR IGNORE lets a backup that breaks a
        // uniqueness rule be passed over instead of ending the import, and the affected row count
        // keeps it out of imported.
        if (!query.prepare(QStringLiteral("INSERT OR IGNORE INTO records (%1) VALUES "
                                          "(?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)")
                               .arg(QLatin1String(recordColumns))))
            return failed("cannot be made");
        for (const JournalRecord &record : scan.records) {
            bindRecord(query, record);
            if (!query.exec())
                return failed("cannot be made");
            report.imported += query.numRowsAffected() > 0 ? 1 : 0;
        }
        report.skipped = scan.skipped;
    }
    if (!query.exec(QStringLiteral("PRAGMA user_version=%1").arg(newest)))
        return failed("cannot be made");
    if (!query.exec(QStringLiteral("COMMIT")))
        return failed("cannot be made");
    // Set only after the commit, so a rolled-back attempt is not reported as a database made.
    report.created = making;
    return {};
}

// Returns the new name, or an empty string with the cause added to why. The connection is closed
// first so that SQLite does not go on using the file under its new name. Afterwards the old path
// is free, and the next openOnce makes a new database there.
QString LocalJournal::moveAside(JournalError &why) {
    close();
    const QString stamp =
        QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyyMMdd'T'HHmmss.zzz'Z'"));
    QString aside = options_.path + QStringLiteral(".corrupt-") + stamp;
    // rename would silently replace an existing file, so a free name is sought: the plain stamp
    // first, then the stamp with -2, -3 and so on. lstatOf catches a dangling symbolic link, which
    // QFileInfo::exists reports as absent.
    for (int n = 2; QFileInfo::exists(aside) || lstatOf(aside); ++n)
        aside = options_.path + QStringLiteral(".corrupt-%1-%2").arg(stamp).arg(n);
    // The database goes first: if this fails, its companions have not been moved and the set stays
    // together.
    if (::rename(QFile::encodeName(options_.path).constData(),
                 QFile::encodeName(aside).constData()) != 0) {
        why.text += QStringLiteral(", and it cannot be moved aside (%1)")
                        .arg(QString::fromLocal8Bit(std::strerror(errno)));
        return {};
    }
    // Its companions go with it, so that SQLite finds them beside it.
    for (const char *suffix : companions)
        ::rename(QFile::encodeName(options_.path + QLatin1String(suffix)).constData(),
                 QFile::encodeName(aside + QLatin1String(suffix)).constData());
    return aside;
}

// One attempt to open, from a closed state to open_ being true. A failed attempt may leave the
// connection registered; open closes it at the end, and a further attempt closes it at its start.
OpenReport LocalJournal::openOnce() {
    OpenReport report;
    close();
    if (!QSqlDatabase::isDriverAvailable(sqliteDriver)) {
        report.error = journalError(JournalError::Kind::DriverMissing,
                                    QStringLiteral("the calibration journal %1 cannot be opened: "
                                                   "the Qt SQL driver QSQLITE is not installed "
                                                   "(package libqt6sql6-sqlite)")
                                        .arg(options_.path));
        return report;
    }
    // The order matters: the folder must exist before the files in it are judged, and checkPath
    // must refuse a symbolic link before checkHeader opens the path, since QFile would follow it.
    if ((report.error = prepareFolder()).failed() || (report.error = checkPath()).failed() ||
        (report.error = checkHeader()).failed())
        return report;
    {
        // The inner block ends the life of this handle, because Qt wants no QSqlDatabase object
        // left when a connection is removed. The options are set before db.open, which is when the
        // driver reads them.
        QSqlDatabase db = QSqlDatabase::addDatabase(sqliteDriver, connection_);
        db.setDatabaseName(options_.path);
        db.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=%1").arg(options_.busyTimeoutMs));
        if (!db.open()) {
            report.error = error(db.lastError(), "cannot be opened");
            return report;
        }
    }
    // SQLite made the file if there was none: it must be ours and plain.
    if ((report.error = checkPath()).failed() || (report.error = configure()).failed() ||
        (report.error = migrate(report)).failed())
        return report;
    const auto info = lstatOf(options_.path);
    if (!info) {
        report.error = journalError(JournalError::Kind::Other,
                                    QStringLiteral("the calibration journal %1 vanished while it "
                                                   "was opened")
                                        .arg(options_.path));
        return report;
    }
    // Device and inode together identify the file that was opened; replacedUnderUs compares them
    // with whatever has the path later.
    device_ = info->st_dev;
    inode_ = info->st_ino;
    open_ = true;
    return report;
}

OpenReport LocalJournal::open() {
    // SQLite answers "busy" at once, without waiting, in a few cases (two
    // programs making the database or its log at the same moment): those are
    // tried again within the same bound as every other wait.
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::milliseconds(options_.busyTimeoutMs);
    // The first attempt is made whatever the timeout, so a busyTimeoutMs of 0 still opens a free
    // database.
    OpenReport report = openOnce();
    while (report.error.kind == JournalError::Kind::Locked &&
           std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        report = openOnce();
    }
    // Moving aside happens once per call. If the new database is found corrupt as well, that error
    // is returned and nothing more is moved.
    if (isCorrupt(report.error)) {
        JournalError why = report.error;
        const QString aside = moveAside(why);
        if (aside.isEmpty()) {
            close();
            report.error = why;
            return report;
        }
        report = openOnce();
        // Set after openOnce, which returns a fresh report. The caller learns where the old file
        // went even when making the new one failed.
        report.movedAside = aside;
    }
    if (report.error.failed())
        close();
    return report;
}

// An open connection follows the file, not its name: after another program renames it, writes
// would go on into the moved file. A path with no file counts as replaced too.
bool LocalJournal::replacedUnderUs() const {
    const auto info = lstatOf(options_.path);
    return !info || info->st_dev != device_ || info->st_ino != inode_;
}

// Called before each read or write by the public methods, at the cost of one lstat while all is
// well. Otherwise it runs the full open, which closes the old connection, may migrate, and may
// move a corrupt file aside.
JournalError LocalJournal::ensureOpen() {
    if (open_ && !replacedUnderUs())
        return {};
    return open().error;
}

// Writes one row in its own transaction and sets record.id only after the commit, so a failed try
// leaves the record as it was and append can pass it in again.
JournalError LocalJournal::insert(JournalRecord &record) {
    QSqlQuery query(QSqlDatabase::database(connection_, false));
    const auto failed = [&] {
        const JournalError e = error(query.lastError(), "cannot be written");
        query.exec(QStringLiteral("ROLLBACK"));
        return e;
    };
    // IMMEDIATE takes the write lock at the start, so waiting for another writer happens here,
    // before anything is written. A failed BEGIN has opened no transaction, hence the plain return
    // without the rollback.
    if (!query.exec(QStringLiteral("BEGIN IMMEDIATE")))
        return error(query.lastError(), "cannot be written");
    if (!query.prepare(QStringLiteral("INSERT INTO records (%1) VALUES "
                                      "(?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)")
                           .arg(QLatin1String(recordColumns))))
        return failed();
    bindRecord(query, record);
    if (!query.exec())
        return failed();
    // Read while the INSERT is still the query's last statement; COMMIT runs on the same query
    // object.
    const qint64 id = query.lastInsertId().toLongLong();
    if (!query.exec(QStringLiteral("COMMIT")))
        return failed();
    record.id = id;
    return {};
}

AppendResult LocalJournal::append(JournalRecord &record) {
    AppendResult result;
    // Chosen once, outside the loop, so each retry and the second database get the record under
    // the same uuid.
    if (record.uuid.isNull())
        record.uuid = QUuid::createUuid();
    // At most two rounds. If round 0 finds corruption, moveAside closes the journal, and
    // ensureOpen in round 1 makes a new database. Corruption in round 1 is returned as the error,
    // with movedAside still naming the first file.
    for (int attempt = 0;; ++attempt) {
        if ((result.error = ensureOpen()).failed())
            return result;
        // The time limit starts after the database is open and anew in each round, so a slow open
        // does not use up the wait for the lock.
        const auto deadline =
            std::chrono::steady_clock::now() + std::chrono::milliseconds(options_.busyTimeoutMs);
        result.error = insert(record);
        while (result.error.kind == JournalError::Kind::Locked &&
               std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
            result.error = insert(record);
        }
        if (!result.error.failed()) {
            result.id = record.id;
            return result;
        }
        // A database found corrupt now is moved aside and the record goes
        // into a new one, once.
        if (!isCorrupt(result.error) || attempt > 0)
            return result;
        JournalError why = result.error;
        result.movedAside = moveAside(why);
        if (result.movedAside.isEmpty()) {
            result.error = why;
            return result;
        }
    }
}

// where is put into the SQL as it stands and may hold an ORDER BY, since only the limit follows
// it. Data must therefore come through values, bound to the question marks in order.
RecordsAnswer LocalJournal::select(const QString &where, const QVariantList &values, int limit) {
    RecordsAnswer answer;
    if ((answer.error = ensureOpen()).failed())
        return answer;
    QSqlQuery query(QSqlDatabase::database(connection_, false));
    // Rows are visited once from first to last, so Qt need not keep those already read.
    query.setForwardOnly(true);
    const QString text = QStringLiteral("SELECT id, %1 FROM records %2%3")
                             .arg(QLatin1String(recordColumns), where, limitTerm(limit));
    if (!query.prepare(text)) {
        answer.error = error(query.lastError(), "cannot be read");
        return answer;
    }
    for (const QVariant &value : values)
        query.addBindValue(value);
    if (!query.exec()) {
        answer.error = error(query.lastError(), "cannot be read");
        return answer;
    }
    while (query.next()) {
        // Column 0 is the id, so the record's own columns start at 1. A row that readRecord cannot
        // turn into a record is left out, and the answer can then hold fewer rows than match.
        if (auto record = readRecord(query, 1)) {
            record->id = query.value(0).toLongLong();
            answer.records.push_back(std::move(*record));
        }
    }
    // next returns false both at the end and on a failure; only the last error tells them apart.
    // Records read before the failure stay in the answer beside the error.
    if (query.lastError().isValid())
        answer.error = error(query.lastError(), "cannot be read");
    return answer;
}

// Finding no row is not an error: record is empty and error is None. Callers must look at error
// before taking an empty record as proof that there is none.
RecordAnswer LocalJournal::selectOne(const QString &where, const QVariantList &values) {
    RecordsAnswer many = select(where, values, 1);
    RecordAnswer answer;
    answer.error = many.error;
    if (!many.records.empty())
        answer.record = std::move(many.records.front());
    return answer;
}

namespace {
// The id settles ties within one millisecond: of ids 7 and 8 with equal times, 8 comes first. The
// leading space is needed because this is appended directly to a WHERE clause.
const QString newestFirst = QStringLiteral(" ORDER BY time_ms DESC, id DESC");
} // namespace

RecordsAnswer LocalJournal::history(uint32_t serial, int limit) {
    return select(QStringLiteral("WHERE serial = ?") + newestFirst, {serialValue(serial)}, limit);
}

RecordsAnswer LocalJournal::all(int limit) {
    return select(newestFirst, {}, limit);
}

RecordAnswer LocalJournal::byId(qint64 id) {
    return selectOne(QStringLiteral("WHERE id = ?"), {id});
}

RecordAnswer LocalJournal::byUuid(const QUuid &uuid) {
    return selectOne(QStringLiteral("WHERE uuid = ?"), {uuid.toString(QUuid::WithoutBraces)});
}

RecordAnswer LocalJournal::last(uint32_t serial) {
    return selectOne(QStringLiteral("WHERE serial = ?") + newestFirst, {serialValue(serial)});
}

RecordAnswer LocalJournal::decidingWrite(uint32_t serial) {
    return selectOne(QLatin1String(decidingWriteTerms) + newestFirst, {serialValue(serial)});
}

// If the deciding record is WriteFailed it is returned; if it is WriteDone it is dropped and the
// answer is empty. A failed query gives an empty record as well, with error set.
RecordAnswer LocalJournal::pendingWrite(uint32_t serial) {
    RecordAnswer answer = decidingWrite(serial);
    if (answer.record && !leavesWritePending(answer.record->kind))
        answer.record.reset();
    return answer;
}

RecordAnswer LocalJournal::newestKnownBlock(uint32_t serial) {
    // The values are bound by position: the serial to the first question mark of knownBlockTerms,
    // the erased block to the second.
    return selectOne(QLatin1String(knownBlockTerms) + newestFirst,
                     {serialValue(serial), erasedBlockBytes()});
}

// Goes by row id, not by time, since backups imported late carry old times. With sent_through at
// 40 the answer starts at the first id above 40. A shop without a row has no maximum, and coalesce
// makes that 0, so it gets every record.
RecordsAnswer LocalJournal::unsent(const QString &shop, int limit) {
    return select(QStringLiteral("WHERE id > (SELECT coalesce(max(sent_through), 0) FROM "
                                 "shop_progress WHERE shop = ?) ORDER BY id"),
                  {shop}, limit);
}

LocalJournal::Count LocalJournal::unsentCount(const QString &shop) {
    Count count;
    if ((count.error = ensureOpen()).failed())
        return count;
    QSqlQuery query(QSqlDatabase::database(connection_, false));
    // The condition must stay the same as in unsent, or the count would not match the records
    // offered.
    if (!query.prepare(QStringLiteral("SELECT count(*) FROM records WHERE id > (SELECT "
                                      "coalesce(max(sent_through), 0) FROM shop_progress WHERE "
                                      "shop = ?)")))
        return {0, error(query.lastError(), "cannot be read")};
    query.addBindValue(shop);
    if (!query.exec() || !query.next())
        return {0, error(query.lastError(), "cannot be read")};
    count.count = query.value(0).toLongLong();
    return count;
}

// Keeps one high-water mark per shop. Everything up to throughId counts as sent, so a caller must
// not pass an id while a lower one is still unsent: unsent would not offer that one again. The
// larger value wins, so marking 40 after 50 leaves 50.
JournalError LocalJournal::markSent(const QString &shop, qint64 throughId) {
    if (const JournalError e = ensureOpen(); e.failed())
        return e;
    QSqlQuery query(QSqlDatabase::database(connection_, false));
    if (!query.prepare(QStringLiteral("INSERT INTO shop_progress (shop, sent_through) VALUES (?, "
                                      "?) ON CONFLICT (shop) DO UPDATE SET sent_through = "
                                      "max(sent_through, excluded.sent_through)")))
        return error(query.lastError(), "cannot be written");
    query.addBindValue(shop);
    query.addBindValue(throughId);
    if (!query.exec())
        return error(query.lastError(), "cannot be written");
    return {};
}

} // namespace vostrel
