#pragma once

#include <QSqlDatabase>
#include <QSqlQuery>
#include <QString>
#include <QVariantList>

#include <optional>

// The server's SQLite store in its data directory: "quorvel.sqlite" beside the screenshot
// folder. Every statement goes through run() with bound values, never spliced text.
class Database
{
public:
    Database();
    ~Database();
    Database(const Database &) = delete;
    Database &operator=(const Database &) = delete;

    // Creates the directory (0700) if needed, opens the file and migrates the schema.
    bool open(const QString &dataDir, QString *error);
    void close();

    const QString &dataDir() const { return m_dataDir; }
    QString screenshotDir() const;

    // Prepares, binds in order and executes; on failure returns nothing and sets *error.
    std::optional<QSqlQuery> run(const QString &sql, const QVariantList &values, QString *error);
    // Single value of the first row, or nothing when there is no row.
    std::optional<QVariant> value(const QString &sql, const QVariantList &values, QString *error);

    bool begin(QString *error);
    bool commit(QString *error);
    void rollback();

    QSqlDatabase &connection() { return m_db; }

private:
    QString m_connectionName;
    QString m_dataDir;
    QSqlDatabase m_db;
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

private:
    Database &m_db;
    bool m_open = false;
};
