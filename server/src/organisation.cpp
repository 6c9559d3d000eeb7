/*
 * Administrative writes and lookups for users, projects, stages, tasks and assignments, made
 * through the Database wrapper. Each method reports a problem through *error and a sentinel return
 * value of 0, false or -1. userByLogin and task clear *error first, so callers tell a missing row
 * (error empty) from a failed query (error set). Checks made before a write, such as an existing
 * login or a stage belonging to its project, are separate queries run before it.
 */
#include "organisation.h"

#include "database.h"
#include "password_hasher.h"
#include "common/clock.h"

#include <QSqlQuery>

qint64 Organisation::addUser(const QString &login, const QString &name, const QString &password, QString *error)
{
    // Refuses empty, all-space and padded logins: " bob" is refused, "bob smith" is accepted.
    if (login.trimmed().isEmpty() || login != login.trimmed()) {
        *error = QStringLiteral("a login must be non-empty without surrounding spaces");
        return 0;
    }
    if (password.isEmpty()) {
        *error = QStringLiteral("the password must not be empty");
        return 0;
    }
    // userByLogin clears *error, so if its query fails, the check below returns 0 with that
    // query's message kept.
    if (userByLogin(login, error)) {
        *error = QStringLiteral("a user with login \"%1\" already exists").arg(login);
        return 0;
    }
    if (!error->isEmpty())
        return 0;
    // An empty name falls back to the login, only the password hash is stored, and created_at is
    // in seconds; a failed insert yields 0.
    return m_db
        .insert(QStringLiteral("INSERT INTO users (login, name, password_hash, created_at) VALUES (?, ?, ?, ?)"),
                {login, name.isEmpty() ? login : name, PasswordHasher::hash(password),
                 Clock::currentMSecsSinceEpoch() / 1000},
                error)
        .value_or(0);
}

bool Organisation::setPassword(const QString &login, const QString &password, QString *error)
{
    if (password.isEmpty()) {
        *error = QStringLiteral("the password must not be empty");
        return false;
    }
    auto user = userByLogin(login, error);
    // A missing user leaves *error empty, so this message is added only then; a failed query keeps
    // its own message.
    if (!user) {
        if (error->isEmpty())
            *error = QStringLiteral("no user with login \"%1\"").arg(login);
        return false;
    }
    return bool(m_db.run(QStringLiteral("UPDATE users SET password_hash = ? WHERE id = ?"),
                         {PasswordHasher::hash(password), user->id}, error));
}

qint64 Organisation::addProject(const QString &name, int sequence, QString *error)
{
    if (name.trimmed().isEmpty()) {
        *error = QStringLiteral("a project needs a name");
        return 0;
    }
    return m_db.insert(QStringLiteral("INSERT INTO projects (name, sequence) VALUES (?, ?)"), {name, sequence}, error)
        .value_or(0);
}

qint64 Organisation::addStage(qint64 projectId, const QString &name, int sequence, QString *error)
{
    if (name.trimmed().isEmpty()) {
        *error = QStringLiteral("a stage needs a name");
        return 0;
    }
    // An empty *error tells a missing project apart from a failed query.
    if (!projectExists(projectId, error)) {
        if (error->isEmpty())
            *error = QStringLiteral("no project with id %1").arg(projectId);
        return 0;
    }
    return m_db.insert(QStringLiteral("INSERT INTO stages (project_id, name, sequence) VALUES (?, ?, ?)"),
                      {projectId, name, sequence}, error).value_or(0);
}

qint64 Organisation::addTask(qint64 projectId, qint64 stageId, const QString &name, const QString &description,
                             QString *error)
{
    if (name.trimmed().isEmpty()) {
        *error = QStringLiteral("a task needs a name");
        return 0;
    }
    if (!projectExists(projectId, error)) {
        if (error->isEmpty())
            *error = QStringLiteral("no project with id %1").arg(projectId);
        return 0;
    }
    // Stage 0 means no stage and binds as NULL. Any other stage must belong to the same project,
    // so stage 5 of project 2 is refused for project 3.
    if (stageId != 0) {
        auto owner = m_db.value(QStringLiteral("SELECT project_id FROM stages WHERE id = ?"), {stageId}, error);
        if (!owner || owner->toLongLong() != projectId) {
            if (error->isEmpty())
                *error = QStringLiteral("stage %1 is not a stage of project %2").arg(stageId).arg(projectId);
            return 0;
        }
    }
    return m_db
        .insert(QStringLiteral("INSERT INTO tasks (project_id, stage_id, name, description) VALUES (?, ?, ?, ?)"),
                {projectId, stageId ? QVariant(stageId) : QVariant(), name,
                 // A null text would bind as SQL NULL.
                 description.isNull() ? QString(QLatin1String("")) : description},
                error)
        .value_or(0);
}

bool Organisation::assign(qint64 userId, qint64 taskId, QString *error)
{
    auto t = task(taskId, error);
    if (!t) {
        if (error->isEmpty())
            *error = QStringLiteral("no task with id %1").arg(taskId);
        return false;
    }
    // Assigning the same pair twice succeeds and leaves a single row.
    return bool(m_db.run(QStringLiteral("INSERT INTO assignments (task_id, user_id) VALUES (?, ?)"
                                        " ON CONFLICT (task_id, user_id) DO NOTHING"),
                         {taskId, userId}, error));
}

int Organisation::assignProject(qint64 userId, qint64 projectId, QString *error)
{
    if (!projectExists(projectId, error)) {
        if (error->isEmpty())
            *error = QStringLiteral("no project with id %1").arg(projectId);
        return -1;
    }
    // Assigns every task of the project in one statement. Pairs already present are skipped, so
    // numRowsAffected counts only new assignments, and a project without tasks gives 0.
    auto q = m_db.run(QStringLiteral("INSERT INTO assignments (task_id, user_id)"
                                     " SELECT id, CAST(? AS BIGINT) FROM tasks WHERE project_id = ?"
                                     " ON CONFLICT (task_id, user_id) DO NOTHING"),
                      {userId, projectId}, error);
    return q ? q->numRowsAffected() : -1;
}

std::optional<Organisation::User> Organisation::userByLogin(const QString &login, QString *error)
{
    // Cleared so that an absent row leaves *error empty, which callers such as addUser rely on to
    // tell absence from failure.
    error->clear();
    auto q = m_db.run(QStringLiteral("SELECT id, login, name, password_hash, active FROM users WHERE login = ?"),
                      {login}, error);
    if (!q || !q->next())
        return std::nullopt;
    return User{q->value(0).toLongLong(), q->value(1).toString(), q->value(2).toString(),
                q->value(3).toString(), q->value(4).toBool()};
}

std::optional<Organisation::Task> Organisation::task(qint64 id, QString *error)
{
    error->clear();
    auto q = m_db.run(QStringLiteral("SELECT id, project_id, stage_id, name, description FROM tasks WHERE id = ?"),
                      {id}, error);
    if (!q || !q->next())
        return std::nullopt;
    // A NULL stage_id converts to 0, matching addTask's use of 0 for no stage.
    return Task{q->value(0).toLongLong(), q->value(1).toLongLong(), q->value(2).toLongLong(),
                q->value(3).toString(), q->value(4).toString()};
}

bool Organisation::projectExists(qint64 id, QString *error)
{
    return bool(m_db.value(QStringLiteral("SELECT 1 FROM projects WHERE id = ?"), {id}, error));
}

bool Organisation::isAssigned(qint64 userId, qint64 taskId, QString *error)
{
    return bool(m_db.value(QStringLiteral("SELECT 1 FROM assignments WHERE user_id = ? AND task_id = ?"),
                           {userId, taskId}, error));
}

int Organisation::userCount(QString *error)
{
    auto v = m_db.value(QStringLiteral("SELECT COUNT(*) FROM users"), {}, error);
    // -1 marks a failed query, since a count is never negative.
    return v ? v->toInt() : -1;
}
