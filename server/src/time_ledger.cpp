#include "time_ledger.h"

#include "database.h"

#include <QHash>
#include <QSqlQuery>
#include <QtMath>

#include <algorithm>

qint64 TimeLedger::capSeconds(double intervalMinutes)
{
    // Random timing places screenshots up to 10 minutes apart.
    return qint64((std::max(intervalMinutes, 10.0) + 1) * 60);
}

QList<qint64> TimeLedger::creditedSeconds(const QList<Capture> &inCaptureOrder, qint64 capSeconds)
{
    QList<qint64> out;
    out.reserve(inCaptureOrder.size());
    qint64 credited = 0;
    qint64 maxSpent = 0;
    for (qsizetype i = 0; i < inCaptureOrder.size(); ++i) {
        const Capture &c = inCaptureOrder.at(i);
        if (i == 0) {
            maxSpent = c.totalSpentMins;
            out << 0;
            continue;
        }
        maxSpent = std::max(maxSpent, c.totalSpentMins);
        const qint64 step = std::clamp<qint64>(c.timeCaptured - inCaptureOrder.at(i - 1).timeCaptured, 0, capSeconds);
        const qint64 claimed = std::max<qint64>(0, maxSpent - inCaptureOrder.first().totalSpentMins) * 60 + 59;
        const qint64 next = std::max(credited, std::min(credited + step, claimed));
        out << next - credited;
        credited = next;
    }
    return out;
}

QList<qint64> TimeLedger::creditedMinutes(const QList<Capture> &inCaptureOrder, const QList<qint64> &seconds)
{
    QList<qint64> out;
    out.reserve(seconds.size());
    QHash<qint64, qint64> secondsOfDay; // local day (Julian day number) -> seconds so far
    for (qsizetype i = 0; i < seconds.size(); ++i) {
        const qint64 day = QDateTime::fromSecsSinceEpoch(inCaptureOrder.at(i).timeCaptured).date().toJulianDay();
        qint64 &sum = secondsOfDay[day];
        const qint64 before = sum / 60;
        sum += seconds.at(i);
        out << sum / 60 - before;
    }
    return out;
}

std::optional<qint64> TimeLedger::recompute(qint64 timesheetId, qint64 capSeconds, qint64 uploadId, QString *error)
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
    const QList<qint64> fresh = creditedMinutes(captures, creditedSeconds(captures, capSeconds));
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
