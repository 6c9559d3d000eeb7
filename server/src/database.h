#pragma once

#include "database_location.h"

#include <QSqlDatabase>
#include <QSqlQuery>
#include <QString>
#include <QVariantList>

#include <optional>

// One connection to the server's records: the SQLite file "quorvel.sqlite" in the data
// directory, or a PostgreSQL database. A connection belongs to the thread that opened it.
// Every statement goes through run() with bound values, never spliced text.
class Database
{
public:
    Database();
    ~Database();
    Database(const Database &) = delete;
    Database &operator=(const Database &) = delete;

    enum class Setup { Migrate, AsIs };
    // Creates the data directory (0700) if needed, opens the database and, unless told
    // otherwise, brings its schema up to date.
    bool open(const DatabaseLocation &location, QString *error, Setup setup = Setup::Migrate);
    // The SQLite database in `dataDir`.
    bool open(const QString &dataDir, QString *error) { return open(DatabaseLocation::sqlite(dataDir), error); }
    void close();

    const DatabaseLocation &location() const { return m_location; }
    const QString &dataDir() const { return m_location.dataDir; }
    QString screenshotDir() const;
    bool isPostgres() const { return m_location.isPostgres(); }

    // Prepares, binds in order and executes; on failure returns nothing and sets *error.
    std::optional<QSqlQuery> run(const QString &sql, const QVariantList &values, QString *error);
    // Single value of the first row, or nothing when there is no row.
    std::optional<QVariant> value(const QString &sql, const QVariantList &values, QString *error);
    // An INSERT that answers the new row's id (or nothing when ON CONFLICT DO NOTHING took it).
    std::optional<qint64> insert(const QString &sql, const QVariantList &values, QString *error);

    // Write transactions. SQLite takes its write lock at once, so two writers queue instead of
    // failing; PostgreSQL may end one of two transactions that wait on each other, which the
    // caller may then run again (lastFailureIsTransient()).
    bool begin(QString *error);
    bool commit(QString *error);
    void rollback();
    bool lastFailureIsTransient() const;
    // The connection itself failed (a database server restarted): open a new one.
    bool isBroken() const { return m_broken || !m_db.isOpen(); }

    QSqlDatabase &connection() { return m_db; }

private:
    bool execute(const QString &statement, QString *error);
    void noteFailure(const class QSqlError &e, QString *error);

    QString m_connectionName;
    DatabaseLocation m_location;
    QSqlDatabase m_db;
    QString m_lastErrorCode;
    bool m_broken = false;
};

// Rolls back unless committed; keeps every write of a request all-or-nothing.
class Transaction
{
public:
    explicit Transaction(Database &db) : m_db(db) {}
    ~Transaction()
    {
        if (m_open)
            m_db.rollback();
    }
    bool begin(QString *error) { return m_open = m_db.begin(error); }
    bool commit(QString *error)
    {
        if (!m_db.commit(error))
            return false;
        m_open = false;
        return true;
    }
    void rollback()
    {
        if (m_open)
            m_db.rollback();
        m_open = false;
    }

private:
    Database &m_db;
    bool m_open = false;
};
