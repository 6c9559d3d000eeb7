#include "time_ledger.h"

#include "database.h"

#include <QSqlQuery>
#include <QtMath>

#include <algorithm>

int TimeLedger::capMinutes(int intervalMinutes)
{
    // Random timing places screenshots up to 10 minutes apart.
    return std::max(intervalMinutes, 10) + 1;
}

qint64 TimeLedger::credit(const Progress &before, qint64 timeCaptured, qint64 totalSpentMins, int capMinutes)
{
    qint64 allowance = capMinutes;
    if (before.hasUploads) {
        const qint64 gap = timeCaptured - before.lastCaptured;
        allowance = gap <= 0 ? 0 : std::min<qint64>((gap + 59) / 60, capMinutes);
    }
    const qint64 growth = totalSpentMins - (before.hasUploads ? before.maxSpentMins : 0);
    return std::clamp<qint64>(growth, 0, allowance);
}

QList<qint64> TimeLedger::credits(const QList<Capture> &inCaptureOrder, int capMinutes)
{
    QList<qint64> out;
    out.reserve(inCaptureOrder.size());
    Progress progress;
    for (const Capture &c : inCaptureOrder) {
        out << credit(progress, c.timeCaptured, c.totalSpentMins, capMinutes);
        progress.maxSpentMins = progress.hasUploads ? std::max(progress.maxSpentMins, c.totalSpentMins) : c.totalSpentMins;
        progress.lastCaptured = c.timeCaptured;
        progress.hasUploads = true;
    }
    return out;
}

std::optional<qint64> TimeLedger::recompute(qint64 timesheetId, int capMinutes, qint64 uploadId, QString *error)
{
    auto q = m_db.run(QStringLiteral("SELECT id, time_captured, total_spent_mins, tracked_minutes FROM uploads"
                                     " WHERE timesheet_id = ? ORDER BY time_captured, id"),
                      {timesheetId}, error);
    if (!q)
        return std::nullopt;
    QList<qint64> ids;
    QList<qint64> stored;
    QList<Capture> captures;
    while (q->next()) {
        ids << q->value(0).toLongLong();
        captures << Capture{q->value(1).toLongLong(), q->value(2).toLongLong()};
        stored << q->value(3).toLongLong();
    }
    const QList<qint64> fresh = credits(captures, capMinutes);
    qint64 total = 0;
    qint64 maxSpent = 0;
    qint64 mine = 0;
    for (qsizetype i = 0; i < ids.size(); ++i) {
        if (fresh[i] != stored[i]
            && !m_db.run(QStringLiteral("UPDATE uploads SET tracked_minutes = ? WHERE id = ?"), {fresh[i], ids[i]}, error))
            return std::nullopt;
        total += fresh[i];
        maxSpent = std::max(maxSpent, captures[i].totalSpentMins);
        if (ids[i] == uploadId)
            mine = fresh[i];
    }
    if (!m_db.run(QStringLiteral("UPDATE timesheets SET tracked_minutes = ?, max_spent_mins = ?,"
                                 " first_captured = ?, last_captured = ? WHERE id = ?"),
                  {total, maxSpent, captures.isEmpty() ? 0 : captures.first().timeCaptured,
                   captures.isEmpty() ? 0 : captures.last().timeCaptured, timesheetId},
                  error))
        return std::nullopt;
    return mine;
}

namespace {
qint64 startOf(const QDate &date)
{
    return QDateTime(date, QTime(0, 0)).toSecsSinceEpoch();
}
} // namespace

TimeLedger::Period TimeLedger::day(const QDateTime &now)
{
    const QDate d = now.toLocalTime().date();
    return {startOf(d), startOf(d.addDays(1))};
}

TimeLedger::Period TimeLedger::week(const QDateTime &now)
{
    const QDate d = now.toLocalTime().date();
    const QDate monday = d.addDays(1 - d.dayOfWeek());
    return {startOf(monday), startOf(monday.addDays(7))};
}

TimeLedger::Period TimeLedger::month(const QDateTime &now)
{
    const QDate d = now.toLocalTime().date();
    const QDate first(d.year(), d.month(), 1);
    return {startOf(first), startOf(first.addMonths(1))};
}

std::optional<qint64> TimeLedger::minutes(qint64 userId, const Period &period, qint64 projectId, qint64 taskId,
                                          QString *error)
{
    QString sql = QStringLiteral("SELECT COALESCE(SUM(u.tracked_minutes), 0) FROM uploads u"
                                 " JOIN timesheets t ON t.id = u.timesheet_id JOIN tasks k ON k.id = t.task_id"
                                 " WHERE t.user_id = ? AND u.time_captured >= ? AND u.time_captured < ?");
    QVariantList values{userId, period.from, period.to};
    if (projectId) {
        sql += QStringLiteral(" AND k.project_id = ?");
        values << projectId;
    }
    if (taskId) {
        sql += QStringLiteral(" AND t.task_id = ?");
        values << taskId;
    }
    auto v = m_db.value(sql, values, error);
    if (!v)
        return std::nullopt;
    return v->toLongLong();
}

double TimeLedger::hours(qint64 minutes)
{
    return qRound(minutes / 60.0 * 100.0) / 100.0;
}
