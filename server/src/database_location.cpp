#include "database_location.h"

#include <QRegularExpression>
#include <QUrl>
#include <QUrlQuery>

namespace {
// libpq keywords a URL may carry; values are checked so none can add another keyword.
const QStringList allowedOptions = {QStringLiteral("sslmode"),     QStringLiteral("sslrootcert"),
                                    QStringLiteral("sslcert"),     QStringLiteral("sslkey"),
                                    QStringLiteral("passfile"),    QStringLiteral("connect_timeout"),
                                    QStringLiteral("application_name"), QStringLiteral("target_session_attrs")};
} // namespace

DatabaseLocation DatabaseLocation::sqlite(const QString &dataDir, const QString &name)
{
    DatabaseLocation l;
    l.dataDir = dataDir;
    l.name = name;
    return l;
}

std::optional<DatabaseLocation> DatabaseLocation::parse(const QString &database, const QString &dataDir, QString *error)
{
    const bool isUrl = database.startsWith(QLatin1String("postgresql://")) || database.startsWith(QLatin1String("postgres://"));
    if (!isUrl) {
        if (database.contains(QLatin1String("://"))) {
            *error = QStringLiteral("--database takes a name or a postgresql:// URL");
            return std::nullopt;
        }
        return sqlite(dataDir, database);
    }
    const QUrl url(database, QUrl::StrictMode);
    if (!url.isValid()) {
        *error = QStringLiteral("--database: not a valid URL: %1").arg(url.errorString());
        return std::nullopt;
    }
    if (!url.password().isEmpty()) {
        *error = QStringLiteral("--database: keep the password out of the URL; put it in a password file "
                                "(PGPASSFILE or ~/.pgpass, or passfile=... in the URL)");
        return std::nullopt;
    }
    DatabaseLocation l;
    l.kind = Kind::Postgres;
    l.dataDir = dataDir;
    l.host = url.host();
    l.port = url.port(-1);
    l.user = url.userName();
    l.name = url.path().mid(1);
    static const QRegularExpression plainName(QStringLiteral("^[A-Za-z0-9_.-]+$"));
    if (!plainName.match(l.name).hasMatch()) {
        *error = QStringLiteral("--database: the URL must name the database, as in postgresql://host/quorvel");
        return std::nullopt;
    }
    QStringList options;
    static const QRegularExpression plainValue(QStringLiteral("^[A-Za-z0-9_./:@+-]+$"));
    for (const auto &[key, value] : QUrlQuery(url).queryItems(QUrl::FullyDecoded)) {
        if (key == QLatin1String("host") && value.startsWith(QLatin1Char('/')) && plainValue.match(value).hasMatch()) {
            l.host = value; // a socket directory
            continue;
        }
        if (!allowedOptions.contains(key)) {
            *error = QStringLiteral("--database: unsupported URL parameter \"%1\"").arg(key);
            return std::nullopt;
        }
        if (!plainValue.match(value).hasMatch()) {
            *error = QStringLiteral("--database: the value of \"%1\" may hold letters, digits and _ . / : @ + - only").arg(key);
            return std::nullopt;
        }
        options << key + QLatin1Char('=') + value;
    }
    l.options = options.join(QLatin1Char(';'));
    return l;
}

QString DatabaseLocation::describe() const
{
    if (!isPostgres())
        return dataDir + QStringLiteral("/quorvel.sqlite");
    QString out = QStringLiteral("postgresql://");
    if (!user.isEmpty())
        out += user + QLatin1Char('@');
    out += host.startsWith(QLatin1Char('/')) ? QString() : host;
    if (port > 0)
        out += QLatin1Char(':') + QString::number(port);
    out += QLatin1Char('/') + name;
    if (host.startsWith(QLatin1Char('/')))
        out += QStringLiteral("?host=") + host;
    return out;
}
