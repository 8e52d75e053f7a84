// Shared by the journal's tests: records made to order, a journal in a
// scratch folder, a connection of the test's own, and (tests/support/mounts.h)
// file systems mounted for a test.
#pragma once

#include "journal/journal.h"
#include "journal/local_journal.h"
#include "tests/support/mounts.h"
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

} // namespace vsttest
