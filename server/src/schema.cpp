#include "schema.h"

#include "capture_settings.h"
#include "database.h"
#include "time_ledger.h"

#include <QRegularExpression>
#include <QStringList>

#include <functional>

namespace {

// Each step is a list of statements applied in one transaction, written for SQLite and
// translated for PostgreSQL (forPostgres). Never edit a released step: add a new one.
struct Step
{
    QStringList statements;
    // Work the statements cannot express, run after them in the same transaction.
    std::function<bool(Database &, QString *)> after;

    Step(std::initializer_list<QString> s) : statements(s) {}
    Step(QStringList s, std::function<bool(Database &, QString *)> a) : statements(std::move(s)), after(std::move(a)) {}
};

// Every timesheet's credits recomputed under the server's current interval.
bool recomputeCredits(Database &db, QString *error)
{
    const auto settings = CaptureSettings(db).current(error);
    return settings
           && TimeLedger(db).recomputeAll(
               TimeLedger::capSeconds(settings->value(QStringLiteral("screenshot_time_interval")).toDouble(5)), error);
}

const QList<Step> &steps()
{
    static const QList<Step> s = {
        // 1: organisation, accounts, keys and capture settings.
        {
            QStringLiteral("CREATE TABLE users (id INTEGER PRIMARY KEY, login TEXT NOT NULL UNIQUE,"
                           " name TEXT NOT NULL, password_hash TEXT NOT NULL,"
                           " active INTEGER NOT NULL DEFAULT 1, created_at INTEGER NOT NULL)"),
            QStringLiteral("CREATE TABLE api_keys (id INTEGER PRIMARY KEY,"
                           " user_id INTEGER NOT NULL REFERENCES users(id) ON DELETE CASCADE,"
                           " lookup TEXT NOT NULL, key_hash TEXT NOT NULL, created_at INTEGER NOT NULL,"
                           " last_used_at INTEGER, revoked_at INTEGER)"),
            QStringLiteral("CREATE INDEX api_keys_lookup ON api_keys(lookup)"),
            QStringLiteral("CREATE TABLE projects (id INTEGER PRIMARY KEY, name TEXT NOT NULL,"
                           " sequence INTEGER NOT NULL DEFAULT 10)"),
            QStringLiteral("CREATE TABLE stages (id INTEGER PRIMARY KEY,"
                           " project_id INTEGER NOT NULL REFERENCES projects(id) ON DELETE CASCADE,"
                           " name TEXT NOT NULL, sequence INTEGER NOT NULL DEFAULT 10)"),
            QStringLiteral("CREATE TABLE tasks (id INTEGER PRIMARY KEY,"
                           " project_id INTEGER NOT NULL REFERENCES projects(id) ON DELETE CASCADE,"
                           " stage_id INTEGER REFERENCES stages(id) ON DELETE SET NULL,"
                           " name TEXT NOT NULL, description TEXT NOT NULL DEFAULT '')"),
            QStringLiteral("CREATE TABLE assignments (task_id INTEGER NOT NULL REFERENCES tasks(id) ON DELETE CASCADE,"
                           " user_id INTEGER NOT NULL REFERENCES users(id) ON DELETE CASCADE,"
                           " PRIMARY KEY (task_id, user_id))"),
            QStringLiteral("CREATE TABLE settings (key TEXT PRIMARY KEY, value TEXT NOT NULL)"),
            QStringLiteral("INSERT INTO settings (key, value) VALUES"
                           " ('screenshot_time_interval', '5'), ('is_random_screenshot', 'false'),"
                           " ('idle_threshold', '5'), ('capture_mode', '\"all\"')"),
        },
        // 2: what uploads record.
        {
            QStringLiteral("CREATE TABLE timesheets (id INTEGER PRIMARY KEY,"
                           " user_id INTEGER NOT NULL REFERENCES users(id) ON DELETE CASCADE,"
                           " task_id INTEGER NOT NULL REFERENCES tasks(id) ON DELETE CASCADE,"
                           " created_at INTEGER NOT NULL, first_captured INTEGER NOT NULL,"
                           " last_captured INTEGER NOT NULL, max_spent_mins INTEGER NOT NULL DEFAULT 0,"
                           " tracked_minutes INTEGER NOT NULL DEFAULT 0)"),
            QStringLiteral("CREATE INDEX timesheets_user_task ON timesheets(user_id, task_id)"),
            QStringLiteral("CREATE TABLE uploads (id INTEGER PRIMARY KEY,"
                           " timesheet_id INTEGER NOT NULL REFERENCES timesheets(id) ON DELETE CASCADE,"
                           " received_at INTEGER NOT NULL, time_captured INTEGER NOT NULL,"
                           " total_spent_mins INTEGER NOT NULL, tracked_minutes INTEGER NOT NULL,"
                           " keystroke_count INTEGER NOT NULL, mouseclick_count INTEGER NOT NULL,"
                           " mouse_movement_pixels INTEGER NOT NULL, active_app TEXT NOT NULL,"
                           " active_window_title TEXT NOT NULL, active_url TEXT,"
                           " idle_time_seconds INTEGER NOT NULL, active_time_seconds INTEGER NOT NULL,"
                           " description TEXT NOT NULL, capture_mode TEXT, active_monitor INTEGER)"),
            QStringLiteral("CREATE INDEX uploads_timesheet ON uploads(timesheet_id, time_captured)"),
            QStringLiteral("CREATE TABLE screenshots (id INTEGER PRIMARY KEY,"
                           " upload_id INTEGER NOT NULL REFERENCES uploads(id) ON DELETE CASCADE,"
                           " file_name TEXT NOT NULL, monitor_number INTEGER, byte_size INTEGER NOT NULL,"
                           " width INTEGER NOT NULL, height INTEGER NOT NULL)"),
        },
        // 3: an upload sent again is found by user, task and capture time and answered as the
        // first time.
        {
            QStringLiteral("ALTER TABLE uploads ADD COLUMN answer TEXT"),
            QStringLiteral("CREATE INDEX uploads_captured ON uploads(time_captured)"),
        },
        // 4: a repeat is the same user, task, capture time and image content, and the database
        // refuses a second one; each minute of a user is credited once, however many of their
        // sessions overlap. Uploads stored before keep no content digest and are matched without it.
        Step(QStringList{
                 QStringLiteral("ALTER TABLE uploads ADD COLUMN user_id INTEGER REFERENCES users(id) ON DELETE CASCADE"),
                 QStringLiteral("ALTER TABLE uploads ADD COLUMN task_id INTEGER REFERENCES tasks(id) ON DELETE CASCADE"),
                 QStringLiteral("ALTER TABLE uploads ADD COLUMN content_hash TEXT"),
                 QStringLiteral("ALTER TABLE uploads ADD COLUMN credit_from INTEGER NOT NULL DEFAULT 0"),
                 QStringLiteral("ALTER TABLE uploads ADD COLUMN credit_to INTEGER NOT NULL DEFAULT 0"),
                 QStringLiteral("UPDATE uploads SET user_id = (SELECT t.user_id FROM timesheets t WHERE t.id = uploads.timesheet_id),"
                                " task_id = (SELECT t.task_id FROM timesheets t WHERE t.id = uploads.timesheet_id)"),
                 QStringLiteral("CREATE UNIQUE INDEX uploads_once ON uploads(user_id, task_id, time_captured, content_hash)"),
                 QStringLiteral("CREATE TABLE credits (user_id INTEGER NOT NULL REFERENCES users(id) ON DELETE CASCADE,"
                                " minute INTEGER NOT NULL,"
                                " upload_id INTEGER NOT NULL REFERENCES uploads(id) ON DELETE CASCADE,"
                                " PRIMARY KEY (user_id, minute))"),
                 QStringLiteral("CREATE INDEX credits_upload ON credits(upload_id)"),
             },
             recomputeCredits),
        // 5: an upload earns no more than the seconds its session counted since the capture
        // before, so the credits an idle pause earned are given back.
        Step(QStringList{}, recomputeCredits),
        // 6: a span earns the minutes whose middle it covers (its length to the nearest minute),
        // not those whose end it covers (a session paused in between lost up to a minute a span).
        Step(QStringList{}, recomputeCredits),
    };
    return s;
}

// SQLite's INTEGER is 64 bits and "INTEGER PRIMARY KEY" numbers rows itself; PostgreSQL
// spells both differently.
QString forPostgres(QString statement)
{
    static const QRegularExpression rowId(QStringLiteral("\\bINTEGER PRIMARY KEY\\b"));
    static const QRegularExpression integer(QStringLiteral("\\bINTEGER\\b"));
    statement.replace(rowId, QStringLiteral("BIGINT GENERATED BY DEFAULT AS IDENTITY PRIMARY KEY"));
    statement.replace(integer, QStringLiteral("BIGINT"));
    return statement;
}

// The number of steps applied: SQLite keeps it in PRAGMA user_version, PostgreSQL in a table.
std::optional<int> storedVersion(Database &db, QString *error)
{
    if (!db.isPostgres()) {
        const auto v = db.value(QStringLiteral("PRAGMA user_version"), {}, error);
        return v ? std::optional<int>(v->toInt()) : std::nullopt;
    }
    const auto exists = db.value(QStringLiteral("SELECT to_regclass('schema_version') IS NOT NULL"), {}, error);
    if (!exists)
        return std::nullopt;
    if (!exists->toBool() && !db.run(QStringLiteral("CREATE TABLE schema_version (version BIGINT NOT NULL)"), {}, error))
        return std::nullopt;
    const auto v = db.value(QStringLiteral("SELECT version FROM schema_version"), {}, error);
    if (!error->isEmpty())
        return std::nullopt;
    if (v)
        return v->toInt();
    if (!db.run(QStringLiteral("INSERT INTO schema_version (version) VALUES (0)"), {}, error))
        return std::nullopt;
    return 0;
}

bool storeVersion(Database &db, int version, QString *error)
{
    // PRAGMA takes no bound values; the number is ours, not outside input.
    return db.isPostgres()
               ? bool(db.run(QStringLiteral("UPDATE schema_version SET version = ?"), {version}, error))
               : bool(db.run(QStringLiteral("PRAGMA user_version = %1").arg(version), {}, error));
}

// Two servers starting on one PostgreSQL database upgrade it one after the other.
class MigrationLock
{
public:
    explicit MigrationLock(Database &db) : m_db(db)
    {
        QString ignored;
        if (m_db.isPostgres())
            m_db.run(QStringLiteral("SELECT pg_advisory_lock(7417021)"), {}, &ignored);
    }
    ~MigrationLock()
    {
        QString ignored;
        if (m_db.isPostgres())
            m_db.run(QStringLiteral("SELECT pg_advisory_unlock(7417021)"), {}, &ignored);
    }

private:
    Database &m_db;
};

} // namespace

int Schema::latestVersion()
{
    return int(steps().size());
}

bool Schema::migrate(Database &db, QString *error)
{
    return migrateTo(db, latestVersion(), error);
}

bool Schema::migrateTo(Database &db, int version, QString *error)
{
    MigrationLock lock(db);
    const auto current = storedVersion(db, error);
    if (!current)
        return false;
    int have = *current;
    if (have > latestVersion()) {
        *error = QStringLiteral("database schema version %1 is newer than this server understands (%2)")
                     .arg(have)
                     .arg(latestVersion());
        return false;
    }
    for (; have < version; ++have) {
        Transaction tx(db);
        if (!tx.begin(error))
            return false;
        const Step &step = steps().at(have);
        for (const QString &statement : step.statements) {
            if (!db.run(db.isPostgres() ? forPostgres(statement) : statement, {}, error)) {
                *error = QStringLiteral("schema step %1 failed: %2").arg(have + 1).arg(*error);
                return false;
            }
        }
        if (step.after && !step.after(db, error)) {
            *error = QStringLiteral("schema step %1 failed: %2").arg(have + 1).arg(*error);
            return false;
        }
        if (!storeVersion(db, have + 1, error))
            return false;
        if (!tx.commit(error))
            return false;
    }
    return true;
}
