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
    return m_dataDir + QStringLiteral("/screenshots");
}

bool Database::open(const QString &dataDir, QString *error)
{
    close();
    QDir dir(dataDir);
    if (!dir.exists()) {
        if (!QDir().mkpath(dataDir)) {
            *error = QStringLiteral("cannot create data directory %1").arg(dataDir);
            return false;
        }
        // Password hashes, keys and screenshots live here: the owner alone may read them. A
        // directory that already exists is the administrator's choice and is left as it is.
        QFile::setPermissions(dataDir, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    }
    m_dataDir = dir.absolutePath();

    m_db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), m_connectionName);
    m_db.setDatabaseName(m_dataDir + QStringLiteral("/quorvel.sqlite"));
    m_db.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=5000"));
    if (!m_db.open()) {
        *error = QStringLiteral("cannot open database: %1").arg(describe(m_db.lastError()));
        return false;
    }
    QFile::setPermissions(m_db.databaseName(), QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    if (!run(QStringLiteral("PRAGMA foreign_keys = ON"), {}, error))
        return false;
    if (!run(QStringLiteral("PRAGMA journal_mode = WAL"), {}, error))
        return false;
    return Schema::migrate(*this, error);
}

void Database::close()
{
    if (m_db.isValid()) {
        m_db.close();
        m_db = QSqlDatabase();
        QSqlDatabase::removeDatabase(m_connectionName);
    }
}

std::optional<QSqlQuery> Database::run(const QString &sql, const QVariantList &values, QString *error)
{
    QSqlQuery q(m_db);
    if (!q.prepare(sql)) {
        *error = describe(q.lastError());
        return std::nullopt;
    }
    for (const QVariant &v : values)
        q.addBindValue(v);
    if (!q.exec()) {
        *error = describe(q.lastError());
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

bool Database::begin(QString *error)
{
    if (!m_db.transaction()) {
        *error = describe(m_db.lastError());
        return false;
    }
    return true;
}

bool Database::commit(QString *error)
{
    if (!m_db.commit()) {
        *error = describe(m_db.lastError());
        return false;
    }
    return true;
}

void Database::rollback()
{
    m_db.rollback();
}
