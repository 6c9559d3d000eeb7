#pragma once

#include <QString>

#include <optional>

// Where the server keeps its records: the embedded SQLite file in the data directory (the
// default), or a PostgreSQL database given as a URL, which several server processes may share.
// Screenshots stay in the data directory either way.
struct DatabaseLocation
{
    enum class Kind { Sqlite, Postgres };

    Kind kind = Kind::Sqlite;
    QString dataDir;
    // The name clients sign in to: the --database name for SQLite, the database of the URL.
    QString name = QStringLiteral("quorvel");
    // PostgreSQL only.
    QString host; // empty: libpq's default socket
    int port = -1;
    QString user;
    QString options; // libpq keywords, "key=value;..."

    static DatabaseLocation sqlite(const QString &dataDir, const QString &name = QStringLiteral("quorvel"));

    // `database` is a name (SQLite) or "postgresql://[user@][host][:port]/dbname[?key=value&...]".
    // A password in the URL is refused: it would show in the process list and in the unit file.
    static std::optional<DatabaseLocation> parse(const QString &database, const QString &dataDir, QString *error);

    bool isPostgres() const { return kind == Kind::Postgres; }
    // For the log: the URL without anything secret, or the SQLite file.
    QString describe() const;
};
