#include "schema.h"

#include "database.h"

#include <QStringList>

namespace {

// Each step is a list of statements applied in one transaction. Never edit a released
// step: add a new one.
const QList<QStringList> &steps()
{
    static const QList<QStringList> s = {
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
    };
    return s;
}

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
    const auto current = db.value(QStringLiteral("PRAGMA user_version"), {}, error);
    if (!current)
        return false;
    int have = current->toInt();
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
        for (const QString &statement : steps().at(have)) {
            if (!db.run(statement, {}, error)) {
                *error = QStringLiteral("schema step %1 failed: %2").arg(have + 1).arg(*error);
                return false;
            }
        }
        // PRAGMA takes no bound values; the number is ours, not outside input.
        if (!db.run(QStringLiteral("PRAGMA user_version = %1").arg(have + 1), {}, error))
            return false;
        if (!tx.commit(error))
            return false;
    }
    return true;
}
