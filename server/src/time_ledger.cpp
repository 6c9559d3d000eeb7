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
