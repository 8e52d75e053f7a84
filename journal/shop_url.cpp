// Taking a postgresql:// URL apart.
#include "journal/shop_url.h"

#include <QByteArray>
#include <QUrl>
#include <array>

namespace vostrel {

namespace {

// Parameters passed on to libpq as they are; anything else is refused, so
// that a typing error is told rather than ignored.
constexpr std::array<const char *, 10> passedOn{
    "service",  "sslmode",          "sslrootcert",          "sslcert",   "sslkey", "sslcrl",
    "passfile", "application_name", "target_session_attrs", "gssencmode"};

const QString passwordAdvice =
    QStringLiteral("put the password in ~/.pgpass or in a service file (~/.pg_service.conf, with "
                   "?service=NAME) instead");

// Decodes percent escapes strictly: a '%' without two hex digits after it gives nullopt, so
// "%2Frun" becomes "/run" while "50%" is turned down. The check comes first because
// fromPercentEncoding reports no error.
std::optional<QString> decoded(const QString &part) {
    const QByteArray bytes = part.toUtf8();
    for (qsizetype i = 0; i < bytes.size(); ++i)
        if (bytes[i] == '%' &&
            (i + 2 >= bytes.size() || !isxdigit(bytes[i + 1]) || !isxdigit(bytes[i + 2])))
            return std::nullopt;
    return QUrl::fromPercentEncoding(bytes);
}

// Qt hands connect options to libpq split at ';' and unquoted.
bool plainValue(const QString &value) {
    for (const QChar c : value)
        if (c.isSpace() || c == QLatin1Char(';') || c == QLatin1Char('\'') ||
            c == QLatin1Char('\\') || c == QLatin1Char('"'))
            return false;
    return true;
}

const QString badPort = QStringLiteral("the port is not a number from 1 to 65535");

// 1 to 65535, or -1.
int portOf(const QString &text) {
    // An empty text also leaves number false, so a URL ending in "host:" is refused rather than
    // given the default port.
    bool number = false;
    const int port = text.toInt(&number);
    return number && port >= 1 && port <= 65535 ? port : -1;
}

ShopUrlParse refused(const QString &why) {
    return {std::nullopt, QStringLiteral("[Records] Database is refused: ") + why};
}

} // namespace

QString ShopUrl::shownName() const {
    QString name = host;
    // Without a host, the service option names the database; mid(8) drops the eight characters of
    // "service=". If the option was given twice, the last one wins, here and in key().
    if (name.isEmpty())
        for (const QString &option : options)
            if (option.startsWith(QLatin1String("service=")))
                name = QStringLiteral("of service ") + option.mid(8);
    if (name.isEmpty())
        name = QStringLiteral("on this machine");
    // A port is shown only after a host, so a service or the local default never carries one.
    if (port > 0 && !host.isEmpty())
        name += QStringLiteral(":%1").arg(port);
    return name;
}

// The text is compared as it stands: port 5432 written out gives another key than no port, which
// leaves the place after the colon empty. Changing this format would make a database already sent
// to look like a new one.
QString ShopUrl::key() const {
    QString service;
    for (const QString &option : options)
        if (option.startsWith(QLatin1String("service=")))
            service = option.mid(8);
    return QStringLiteral("postgresql://%1:%2/%3?service=%4")
        .arg(host)
        .arg(port > 0 ? QString::number(port) : QString())
        .arg(dbname, service);
}

ShopUrlParse parseShopUrl(const QString &text) {
    QString rest = text.trimmed();
    bool postgres = false;
    // At most one scheme is taken off, since postgres stops the second turn. The comparison is
    // case-sensitive.
    for (const char *scheme : {"postgresql://", "postgres://"})
        if (!postgres && rest.startsWith(QLatin1String(scheme))) {
            rest = rest.mid(static_cast<int>(qstrlen(scheme)));
            postgres = true;
        }
    if (!postgres)
        return refused(QStringLiteral("it must be a postgresql:// URL (or empty for none)"));
    ShopUrl url;
    QString query;
    // The query is cut off first, so that the slashes in "?host=/run/postgresql" are not taken for
    // the start of the path.
    if (const int at = rest.indexOf(QLatin1Char('?')); at >= 0) {
        query = rest.mid(at + 1);
        rest.truncate(at);
    }
    QString authority = rest;
    QString path;
    if (const int at = rest.indexOf(QLatin1Char('/')); at >= 0) {
        authority = rest.left(at);
        path = rest.mid(at + 1);
    }
    // The last '@' divides user from host. The colon is looked for before decoding, so %3A counts
    // as a character of the user name.
    if (const int at = authority.lastIndexOf(QLatin1Char('@')); at >= 0) {
        const QString userInfo = authority.left(at);
        authority = authority.mid(at + 1);
        if (userInfo.contains(QLatin1Char(':')))
            return refused(QStringLiteral("it carries a password; ") + passwordAdvice);
        const auto user = decoded(userInfo);
        if (!user)
            return refused(QStringLiteral("the user name is not percent-encoded right"));
        url.user = *user;
    }
    QString hostPart = authority;
    // A colon inside brackets belongs to an IPv6 address: "[::1]" has no port, while in
    // "[::1]:5433" the last colon comes after the bracket and starts one.
    if (const int colon = authority.lastIndexOf(QLatin1Char(':'));
        colon >= 0 && colon > authority.lastIndexOf(QLatin1Char(']'))) {
        hostPart = authority.left(colon);
        // The parse has to end here, because -1 left in url.port would read as no port given.
        if ((url.port = portOf(authority.mid(colon + 1))) < 0)
            return refused(badPort);
    }
    // Decoding waits until the parts are separated, so an encoded slash or colon cannot act as a
    // separator.
    const auto host = decoded(hostPart);
    const auto dbname = decoded(path);
    if (!host || !dbname)
        return refused(QStringLiteral("the host or the database name is not "
                                      "percent-encoded right"));
    url.host = *host;
    if (url.host.startsWith(QLatin1Char('[')) && url.host.endsWith(QLatin1Char(']')))
        url.host = url.host.mid(1, url.host.size() - 2);
    url.dbname = *dbname;
    // Parameters are applied in order over what the URL's front part gave, so "//a/shop?host=b"
    // ends with host b. One without '=' has an empty value, which refuses "?port" but lets
    // "?sslmode" through.
    for (const QString &pair : query.split(QLatin1Char('&'), Qt::SkipEmptyParts)) {
        const int equals = pair.indexOf(QLatin1Char('='));
        const auto key = decoded(equals < 0 ? pair : pair.left(equals));
        const auto value = decoded(equals < 0 ? QString() : pair.mid(equals + 1));
        if (!key || !value)
            return refused(QStringLiteral("a parameter is not percent-encoded right"));
        if (*key == QLatin1String("password"))
            return refused(QStringLiteral("it carries a password; ") + passwordAdvice);
        if (*key == QLatin1String("host")) {
            url.host = *value;
        } else if (*key == QLatin1String("port")) {
            if ((url.port = portOf(*value)) < 0)
                return refused(badPort);
        } else if (*key == QLatin1String("dbname")) {
            url.dbname = *value;
        } else if (*key == QLatin1String("user")) {
            url.user = *value;
        } else if (*key == QLatin1String("connect_timeout")) {
            // The tool sets its own, short enough never to hold a bench up.
        } else {
            bool known = false;
            for (const char *name : passedOn)
                known = known || *key == QLatin1String(name);
            if (!known)
                return refused(QStringLiteral("the parameter \"%1\" is not one this tool "
                                              "passes on")
                                   .arg(*key));
            // The decoded value is tested, so a semicolon written as %3B is caught too.
            if (!plainValue(*value))
                return refused(QStringLiteral("the value of \"%1\" holds a blank, a quote, "
                                              "a backslash or a semicolon")
                                   .arg(*key));
            url.options << *key + QLatin1Char('=') + *value;
        }
    }
    return {url, QString()};
}

} // namespace vostrel
