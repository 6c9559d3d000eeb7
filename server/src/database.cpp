#include "database.h"

#include "schema.h"

#include <QAtomicInt>
#include <QDir>
#include <QFile>
#include <QSqlError>

namespace {
QAtomicInt connectionCounter;

QString describe(const QSqlError &e)
{
    return e.text().isEmpty() ? QStringLiteral("unknown database error") : e.text();
}

bool makePrivateDir(const QString &path, QString *error)
{
    if (QDir(path).exists())
        return true; // the administrator's choice, left as it is
    if (!QDir().mkpath(path)) {
        *error = QStringLiteral("cannot create data directory %1").arg(path);
        return false;
    }
    // Password hashes, keys and screenshots live here: the owner alone may read them.
    QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    return true;
}
} // namespace

Database::Database()
    : m_connectionName(QStringLiteral("quorvel-server-%1").arg(connectionCounter.fetchAndAddRelaxed(1)))
{
}

Database::~Database()
{
    close();
}

QString Database::screenshotDir() const
{
    return m_location.dataDir + QStringLiteral("/screenshots");
}

bool Database::open(const DatabaseLocation &location, QString *error, Setup setup)
{
    close();
    if (!makePrivateDir(location.dataDir, error))
        return false;
    m_location = location;
    m_location.dataDir = QDir(location.dataDir).absolutePath();

    if (m_location.isPostgres()) {
        m_db = QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), m_connectionName);
        m_db.setHostName(m_location.host);
        if (m_location.port > 0)
            m_db.setPort(m_location.port);
        m_db.setUserName(m_location.user);
        m_db.setDatabaseName(m_location.name);
        m_db.setConnectOptions(m_location.options);
    } else {
        m_db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), m_connectionName);
        m_db.setDatabaseName(m_location.dataDir + QStringLiteral("/quorvel.sqlite"));
        m_db.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=10000"));
    }
    if (!m_db.isValid()) {
        *error = QStringLiteral("the Qt SQL driver for %1 is not installed")
                     .arg(m_location.isPostgres() ? QStringLiteral("PostgreSQL") : QStringLiteral("SQLite"));
        return false;
    }
    if (!m_db.open()) {
        *error = QStringLiteral("cannot open database %1: %2").arg(m_location.describe(), describe(m_db.lastError()));
        return false;
    }
    if (!m_location.isPostgres()) {
        QFile::setPermissions(m_db.databaseName(), QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        if (!execute(QStringLiteral("PRAGMA foreign_keys = ON"), error)
            || !execute(QStringLiteral("PRAGMA journal_mode = WAL"), error))
            return false;
    }
    return setup == Setup::AsIs || Schema::migrate(*this, error);
}

void Database::close()
{
    if (m_db.isValid()) {
        m_db.close();
        m_db = QSqlDatabase();
        QSqlDatabase::removeDatabase(m_connectionName);
    }
}

void Database::noteFailure(const QSqlError &e, QString *error)
{
    m_lastErrorCode = e.nativeErrorCode();
    m_broken = m_broken || e.type() == QSqlError::ConnectionError
               || (isPostgres() && !m_lastErrorCode.isEmpty() && m_lastErrorCode.startsWith(QLatin1String("08")));
    *error = describe(e);
}

std::optional<QSqlQuery> Database::run(const QString &sql, const QVariantList &values, QString *error)
{
    QSqlQuery q(m_db);
    // PostgreSQL streams a forward-only result row by row and drops the rest at the next
    // statement; callers read one result while running others, so it fetches whole results.
    q.setForwardOnly(!isPostgres());
    // PostgreSQL prepares no DDL: a statement without values runs as it is.
    if (values.isEmpty()) {
        if (!q.exec(sql)) {
            noteFailure(q.lastError(), error);
            return std::nullopt;
        }
        return q;
    }
    if (!q.prepare(sql)) {
        noteFailure(q.lastError(), error);
        return std::nullopt;
    }
    for (const QVariant &v : values)
        q.addBindValue(v);
    if (!q.exec()) {
        noteFailure(q.lastError(), error);
        return std::nullopt;
    }
    return q;
}

std::optional<QVariant> Database::value(const QString &sql, const QVariantList &values, QString *error)
{
    error->clear();
    auto q = run(sql, values, error);
    if (!q || !q->next())
        return std::nullopt;
    return q->value(0);
}

std::optional<qint64> Database::insert(const QString &sql, const QVariantList &values, QString *error)
{
    error->clear();
    auto q = run(sql + QStringLiteral(" RETURNING id"), values, error);
    if (!q || !q->next())
        return std::nullopt;
    return q->value(0).toLongLong();
}

bool Database::execute(const QString &statement, QString *error)
{
    QSqlQuery q(m_db);
    if (!q.exec(statement)) {
        noteFailure(q.lastError(), error);
        return false;
    }
    return true;
}

bool Database::begin(QString *error)
{
    return execute(m_location.isPostgres() ? QStringLiteral("BEGIN") : QStringLiteral("BEGIN IMMEDIATE"), error);
}

bool Database::commit(QString *error)
{
    return execute(QStringLiteral("COMMIT"), error);
}

void Database::rollback()
{
    QString ignored;
    execute(QStringLiteral("ROLLBACK"), &ignored);
}

bool Database::lastFailureIsTransient() const
{
    // PostgreSQL: deadlock detected, serialization failure.
    return m_lastErrorCode == QLatin1String("40P01") || m_lastErrorCode == QLatin1String("40001");
}
