// The shop database's address, [Records] Database=postgresql://..., taken
// apart for Qt SQL's QPSQL driver:
//   postgresql://[user@]host[:port]/dbname[?param=value&...]
// The host may be a Unix socket folder, percent-encoded
// (postgresql://%2Frun%2Fpostgresql/shop) or as ?host=/run/postgresql;
// postgresql:///shop?service=benches names a service file's entry. A URL
// that carries a password is refused: the password belongs in ~/.pgpass or a
// service file, never in the settings.
#pragma once

#include <QString>
#include <QStringList>
#include <optional>

namespace vostrel {

struct ShopUrl {
    QString host; // a name, an address or a socket folder; empty: libpq's default
    int port = -1;
    QString dbname;
    QString user;
    QStringList options; // further "key=value" pairs for libpq (service, sslmode, ...)

    // How messages name the database: its host (or socket folder), else its
    // service, else the local default.
    QString shownName() const;
    // Names this database (host, port, name, service; no user) in the local
    // journal's record of what has been sent where.
    QString key() const;
};

struct ShopUrlParse {
    std::optional<ShopUrl> url;
    QString error; // why the URL is refused
};

ShopUrlParse parseShopUrl(const QString &text);

} // namespace vostrel
