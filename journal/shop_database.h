// The shop database: a PostgreSQL database (through Qt SQL's QPSQL driver)
// that the benches of a shop copy their records to and read each other's
// from. Every record is stored once by its unique id, however often it is
// sent. The schema (everything in the schema "vostreltool") is made when
// missing, under an advisory lock so that two benches starting at once do not
// collide. Used by one thread: the shop link's.
#pragma once

#include "journal/record.h"
#include "journal/shop_url.h"

#include <QString>
#include <QUuid>
#include <vector>

class QSqlError;
class QSqlQuery;

namespace vostrel {

class ShopDatabase {
  public:
    ShopDatabase(ShopUrl url, int connectTimeoutSeconds);
    ~ShopDatabase();
    ShopDatabase(const ShopDatabase &) = delete;
    ShopDatabase &operator=(const ShopDatabase &) = delete;

    // Connects (and makes the schema when missing) unless connected; empty
    // when connected, else why not in the server's or the driver's words.
    QString connect();
    bool connected() const { return connected_; }
    void disconnect();

    // Stores the records, in one transaction; a record already there stays
    // as it is. Empty on success, else why not (and disconnected).
    QString insert(const std::vector<JournalRecord> &records);

    struct Answer {
        std::vector<JournalRecord> records; // newest first; id 0
        QString error;                      // empty: answered
    };
    Answer history(uint32_t serial, int limit);
    Answer decidingWrite(uint32_t serial);
    Answer newestKnownBlock(uint32_t serial);
    Answer byUuid(const QUuid &uuid);

  private:
    QString makeSchema();
    QString failed(const QSqlError &error);
    void rollback(QSqlQuery &query);
    Answer select(const QString &where, const QVariantList &values, int limit);

    ShopUrl url_;
    int connectTimeoutSeconds_;
    QString connection_;
    bool connected_ = false;
};

// The driver's words, first line only: libpq's messages run to several.
QString firstLine(const QString &text);

} // namespace vostrel
