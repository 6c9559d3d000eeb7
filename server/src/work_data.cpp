#include "work_data.h"

#include "database.h"
#include "natural_order.h"
#include "organisation.h"
#include "server_log.h"
#include "time_ledger.h"

#include <QJsonArray>
#include <QSqlQuery>

#include <algorithm>

namespace {
ApiReply storageFailure(const QString &error)
{
    serverLog(QStringLiteral("Work data query failed: %1").arg(error));
    return ApiReply::error(500, QStringLiteral("The server could not read its database"));
}

struct Row
{
    qint64 id = 0;
    QString name;
    qint64 group = 0; // rows of one group stay together, in the order the query gave the groups
    QJsonObject extra; // further members of the answer's record
};

// Names in natural order within each run of rows of the same group; equal names by id. Done here,
// not in SQL: SQLite and PostgreSQL know no common collation that reads numbers as numbers.
void sortNaturally(QList<Row> &rows)
{
    auto runStart = rows.begin();
    while (runStart != rows.end()) {
        const auto runEnd = std::find_if(runStart, rows.end(), [&](const Row &r) { return r.group != runStart->group; });
        std::sort(runStart, runEnd, [](const Row &a, const Row &b) {
            const int c = NaturalOrder::compare(a.name, b.name);
            return c != 0 ? c < 0 : a.id < b.id;
        });
        runStart = runEnd;
    }
}
} // namespace

ApiReply WorkData::projects()
{
    QString error;
    TimeLedger ledger(m_db);
    auto q = m_db.run(QStringLiteral("SELECT DISTINCT p.id, p.name, p.sequence FROM projects p"
                                     " JOIN tasks t ON t.project_id = p.id JOIN assignments a ON a.task_id = t.id"
                                     " WHERE a.user_id = ? ORDER BY p.sequence"),
                      {m_userId}, &error);
    if (!q)
        return storageFailure(error);
    QList<Row> rows;
    while (q->next())
        rows.append(Row{q->value(0).toLongLong(), q->value(1).toString(), q->value(2).toLongLong(), {}});
    sortNaturally(rows);
    QJsonArray projects;
    for (const Row &row : std::as_const(rows)) {
        const qint64 id = row.id;
        const auto today = ledger.minutes(m_userId, TimeLedger::day(m_now), id, 0, &error);
        const auto week = ledger.minutes(m_userId, TimeLedger::week(m_now), id, 0, &error);
        if (!today || !week)
            return storageFailure(error);
        projects.append(QJsonObject{{QStringLiteral("id"), id},
                                    {QStringLiteral("name"), row.name},
                                    {QStringLiteral("hours_today"), TimeLedger::hours(*today)},
                                    {QStringLiteral("hours_this_week"), TimeLedger::hours(*week)}});
    }
    const auto month = ledger.minutes(m_userId, TimeLedger::month(m_now), 0, 0, &error);
    if (!month)
        return storageFailure(error);
    return ApiReply::ok({{QStringLiteral("projects"), projects},
                         {QStringLiteral("total_monthly_hours"), TimeLedger::hours(*month)}});
}

ApiReply WorkData::tasks(qint64 projectId)
{
    QString error;
    Organisation org(m_db);
    if (!org.projectExists(projectId, &error))
        return error.isEmpty() ? ApiReply::error(404, QStringLiteral("Unknown project %1").arg(projectId))
                               : storageFailure(error);
    TimeLedger ledger(m_db);
    auto q = m_db.run(QStringLiteral("SELECT t.id, t.name, t.stage_id, s.name FROM tasks t"
                                     " JOIN assignments a ON a.task_id = t.id LEFT JOIN stages s ON s.id = t.stage_id"
                                     " WHERE a.user_id = ? AND t.project_id = ?"
                                     " ORDER BY s.sequence, s.id"),
                      {m_userId, projectId}, &error);
    if (!q)
        return storageFailure(error);
    QList<Row> rows;
    while (q->next()) {
        Row row{q->value(0).toLongLong(), q->value(1).toString(), 0, {}};
        if (!q->value(2).isNull()) {
            row.group = q->value(2).toLongLong();
            row.extra = {{QStringLiteral("stage_id"), row.group}, {QStringLiteral("stage_name"), q->value(3).toString()}};
        }
        rows.append(row);
    }
    sortNaturally(rows);
    QJsonArray tasks;
    for (const Row &row : std::as_const(rows)) {
        const auto today = ledger.minutes(m_userId, TimeLedger::day(m_now), 0, row.id, &error);
        if (!today)
            return storageFailure(error);
        QJsonObject task = row.extra;
        task.insert(QStringLiteral("id"), row.id);
        task.insert(QStringLiteral("name"), row.name);
        task.insert(QStringLiteral("project_id"), projectId);
        task.insert(QStringLiteral("hours_today"), TimeLedger::hours(*today));
        tasks.append(task);
    }
    if (tasks.isEmpty())
        return ApiReply::error(403, QStringLiteral("No task of project %1 is assigned to you").arg(projectId));

    auto s = m_db.run(QStringLiteral("SELECT s.id, s.name, s.sequence, (SELECT COUNT(*) FROM tasks t"
                                     " JOIN assignments a ON a.task_id = t.id WHERE t.stage_id = s.id AND a.user_id = ?)"
                                     " FROM stages s WHERE s.project_id = ? ORDER BY s.sequence, s.id"),
                      {m_userId, projectId}, &error);
    if (!s)
        return storageFailure(error);
    QJsonArray stages;
    while (s->next())
        stages.append(QJsonObject{{QStringLiteral("id"), s->value(0).toLongLong()},
                                  {QStringLiteral("name"), s->value(1).toString()},
                                  {QStringLiteral("sequence"), s->value(2).toInt()},
                                  {QStringLiteral("task_count"), s->value(3).toInt()}});

    const auto today = ledger.minutes(m_userId, TimeLedger::day(m_now), projectId, 0, &error);
    const auto week = ledger.minutes(m_userId, TimeLedger::week(m_now), projectId, 0, &error);
    const auto month = ledger.minutes(m_userId, TimeLedger::month(m_now), projectId, 0, &error);
    if (!today || !week || !month)
        return storageFailure(error);
    return ApiReply::ok({{QStringLiteral("tasks"), tasks},
                         {QStringLiteral("stages"), stages},
                         {QStringLiteral("hours_today"), TimeLedger::hours(*today)},
                         {QStringLiteral("hours_this_week"), TimeLedger::hours(*week)},
                         {QStringLiteral("hours_this_month"), TimeLedger::hours(*month)}});
}

ApiReply WorkData::taskDetails(qint64 taskId)
{
    QString error;
    Organisation org(m_db);
    const auto task = org.task(taskId, &error);
    if (!error.isEmpty())
        return storageFailure(error);
    if (!task)
        return ApiReply::error(404, QStringLiteral("Unknown task %1").arg(taskId));
    if (!org.isAssigned(m_userId, taskId, &error))
        return error.isEmpty() ? ApiReply::error(403, QStringLiteral("Task %1 is not assigned to you").arg(taskId))
                               : storageFailure(error);

    TimeLedger ledger(m_db);
    const auto today = ledger.minutes(m_userId, TimeLedger::day(m_now), 0, taskId, &error);
    const auto week = ledger.minutes(m_userId, TimeLedger::week(m_now), 0, taskId, &error);
    if (!today || !week)
        return storageFailure(error);
    const auto last = m_db.value(QStringLiteral("SELECT MAX(id) FROM timesheets WHERE user_id = ? AND task_id = ?"),
                                 {m_userId, taskId}, &error);
    if (!error.isEmpty())
        return storageFailure(error);
    const QJsonValue lastId = last && !last->isNull() ? QJsonValue(last->toLongLong()) : QJsonValue(QJsonValue::Null);
    return ApiReply::ok({{QStringLiteral("data"),
                          QJsonObject{{QStringLiteral("id"), taskId},
                                      {QStringLiteral("name"), task->name},
                                      {QStringLiteral("time_spent_today"), *today},
                                      {QStringLiteral("time_spent_weekly"), *week},
                                      {QStringLiteral("description"), task->description},
                                      {QStringLiteral("last_timesheet_id"), lastId}}}});
}
