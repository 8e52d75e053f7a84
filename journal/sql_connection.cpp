// Naming and dropping Qt SQL connections.
#include "journal/sql_connection.h"

#include <QAtomicInteger>
#include <QSqlDatabase>

namespace vostrel {

QString uniqueConnectionName(const char *kind) {
    // One counter serves all kinds and threads; the atomic step hands each call its own number.
    static QAtomicInteger<quint64> counter;
    return QStringLiteral("vostrel-%1-%2")
        .arg(QLatin1String(kind))
        .arg(counter.fetchAndAddRelaxed(1));
}

void dropConnection(const QString &name) {
    if (!QSqlDatabase::contains(name))
        return;
    // False keeps a closed connection from being opened; the temporary handle is gone before
    // removeDatabase runs.
    QSqlDatabase::database(name, false).close();
    QSqlDatabase::removeDatabase(name);
}

} // namespace vostrel
