// Shared by the journal's tests: records made to order, a journal in a
// scratch folder, and file systems mounted for a test (a small tmpfs, a
// read-only bind) that are unmounted at its end.
#pragma once

#include "journal/journal.h"
#include "journal/local_journal.h"
#include "tests/support/scratch_dir.h"

#include <gtest/gtest.h>

#include <QSqlDatabase>
#include <QSqlQuery>
#include <QString>
#include <QVariant>
#include <optional>
#include <string>

namespace vsttest {

inline QString qs(const std::string &text) {
    return QString::fromStdString(text);
}

inline const vostrel::RecordOrigin &testOrigin() {
    static const vostrel::RecordOrigin origin{QStringLiteral("bench-1"), QStringLiteral("tech"),
                                              QStringLiteral("vostrel"), QStringLiteral("1.1")};
    return origin;
}

// A block whose words are first, first+1, ...
inline vostrel::PucWasRecord blockFrom(uint16_t first) {
    vostrel::PucWasRecord block{};
    for (int i = 0; i < vostrel::PucWasWordCount; ++i)
        vostrel::setRecordWord(block, i, static_cast<uint16_t>(first + i));
    return block;
}

inline vostrel::PucWasRecord erasedBlock() {
    vostrel::PucWasRecord block;
    block.fill(0xff);
    return block;
}

// A record of serial at base time plus seconds.
inline vostrel::JournalRecord recordAt(std::optional<uint32_t> serial, vostrel::RecordKind kind,
                                       int seconds, const vostrel::PucWasRecord &block,
                                       std::optional<vostrel::WriteStep> step = {}) {
    vostrel::JournalRecord record =
        vostrel::makeRecord(testOrigin(), {serial, 0x0203, 7}, kind, block, step);
    record.time = QDateTime(QDate(2026, 12, 22), QTime(10, 15, 2, 123), Qt::UTC).addSecs(seconds);
    return record;
}

// A connection of the test's own to a database file.
class RawDatabase {
  public:
    explicit RawDatabase(const std::string &path) : name_(QStringLiteral("raw-%1").arg(++count_)) {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name_);
        db.setDatabaseName(qs(path));
        db.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=5000"));
        opened_ = db.open();
    }
    ~RawDatabase() {
        QSqlDatabase::database(name_, false).close();
        QSqlDatabase::removeDatabase(name_);
    }
    bool opened() const { return opened_; }
    bool exec(const QString &sql) {
        QSqlQuery query(QSqlDatabase::database(name_, false));
        return query.exec(sql);
    }
    QVariant value(const QString &sql) {
        QSqlQuery query(QSqlDatabase::database(name_, false));
        if (!query.exec(sql) || !query.next())
            return {};
        return query.value(0);
    }

  private:
    static inline int count_ = 0;
    QString name_;
    bool opened_ = false;
};

// A file system mounted over folder for the life of the object.
class Mounted {
  public:
    // A tmpfs of size bytes.
    static std::optional<Mounted> tmpfs(const std::string &folder, long size, std::string &why);
    // folder bound over itself, read-only.
    static std::optional<Mounted> readOnly(const std::string &folder, std::string &why);
    Mounted(Mounted &&other) noexcept : folder_(std::move(other.folder_)) { other.folder_.clear(); }
    ~Mounted();

  private:
    explicit Mounted(std::string folder) : folder_(std::move(folder)) {}
    std::string folder_;
};

// Fills the file system of folder up to its last byte with one file.
void fillFileSystem(const std::string &folder);

// Whether this process may mount: root. A test that needs a mount says so
// plainly and is skipped otherwise.
bool canMount();

} // namespace vsttest
