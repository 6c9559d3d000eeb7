/*
 * Turns a timesheet's captures into credited seconds and spans, stores each span on its upload,
 * claims the span's minutes in credits, then rolls the counts up into upload and timesheet totals.
 * creditedSeconds is pure computation, creditedSpans lays its result back onto the capture times,
 * recompute writes everything, and recomputeAll runs recompute for each timesheet. day, week and
 * month give local calendar periods, and minutes counts the credits within one.
 */
#include "time_ledger.h"

#include "database.h"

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
        // The first capture has no predecessor, so it earns 0 and only sets the baseline for
        // total_spent_mins.
        if (i == 0) {
            maxSpent = c.totalSpentMins;
            out << 0;
            continue;
        }
        const qint64 spentBefore = maxSpent;
        // maxSpent only grows, so a capture reporting a lower total never shrinks the bound.
        maxSpent = std::max(maxSpent, c.totalSpentMins);
        // Equal times give 0, and long gaps are cut to the cap: 900 s apart with a cap of 660
        // gives 660.
        qint64 step = std::clamp<qint64>(c.timeCaptured - inCaptureOrder.at(i - 1).timeCaptured, 0, capSeconds);
        if (c.intervalSeconds >= 0) {
            // What the session surely counted since the capture before: its own count since its
            // previous capture (later than this one's predecessor when uploads in between were
            // lost), or the growth of its truncated minutes less the minute truncation may add.
            const qint64 counted = std::max(c.intervalSeconds, (maxSpent - spentBefore - 1) * 60);
            // Example: step 660, intervalSeconds 300, minutes grew by 2; counted is max(300, 60) =
            // 300, so the step becomes 300.
            step = std::min(step, counted);
        }
        // The bound since the first capture: a first total of 10 and a maxSpent of 13 give 3 * 60
        // + 59 = 239.
        const qint64 claimed = std::max<qint64>(0, maxSpent - inCaptureOrder.first().totalSpentMins) * 60 + 59;
        // credited never goes down. With credited 200, step 100 and claimed 239, next is 239 and
        // this capture earns 39; with claimed below credited it earns 0.
        const qint64 next = std::max(credited, std::min(credited + step, claimed));
        out << next - credited;
        credited = next;
    }
    return out;
}

QList<TimeLedger::Span> TimeLedger::creditedSpans(const QList<Capture> &inCaptureOrder, qint64 capSeconds)
{
    const QList<qint64> seconds = creditedSeconds(inCaptureOrder, capSeconds);
    QList<Span> out;
    out.reserve(seconds.size());
    for (qsizetype i = 0; i < seconds.size(); ++i)
        out << Span{inCaptureOrder.at(i).timeCaptured - seconds.at(i), inCaptureOrder.at(i).timeCaptured};
    return out;
}

std::optional<qint64> TimeLedger::recompute(qint64 timesheetId, qint64 userId, qint64 capSeconds, qint64 uploadId,
                                            QString *error)
{
    // Ties on time are ordered by id, so the order is the same on every call and stored spans line
    // up with fresh ones.
    auto q = m_db.run(QStringLiteral("SELECT id, time_captured, total_spent_mins, credit_from, credit_to,"
                                     " active_time_seconds + idle_time_seconds FROM uploads"
                                     " WHERE timesheet_id = ? ORDER BY time_captured, id"),
                      {timesheetId}, error);
    if (!q)
        return std::nullopt;
    QList<qint64> ids;
    QList<Span> stored;
    QList<Capture> captures;
    while (q->next()) {
        ids << q->value(0).toLongLong();
        captures << Capture{q->value(1).toLongLong(), q->value(2).toLongLong(), q->value(5).toLongLong()};
        stored << Span{q->value(3).toLongLong(), q->value(4).toLongLong()};
    }
    const QList<Span> fresh = creditedSpans(captures, capSeconds);
    QList<qsizetype> changed;
    // Only uploads whose span changed are rewritten; unchanged uploads keep their credits rows.
    for (qsizetype i = 0; i < ids.size(); ++i)
        if (fresh[i] != stored[i])
            changed << i;
    // Minutes a span gave up are released before any span claims its new ones.
    for (qsizetype i : std::as_const(changed))
        if (!m_db.run(QStringLiteral("DELETE FROM credits WHERE upload_id = ?"), {ids[i]}, error)
            || !m_db.run(QStringLiteral("UPDATE uploads SET credit_from = ?, credit_to = ? WHERE id = ?"),
                         {fresh[i].from, fresh[i].to, ids[i]}, error))
            return std::nullopt;
    // A separate pass after every delete, so a minute released by one changed upload can go to
    // another upload of this timesheet.
    for (qsizetype i : std::as_const(changed)) {
        // Example: span (90, 210] gives (120 / 60, 240 / 60) = [2, 4), so minutes 2 and 3.
        const auto [first, end] = minutesOf(fresh[i]);
        // A short span can earn nothing: (100, 110] gives [2, 2).
        if (first >= end)
            continue;
        // A minute another upload of the user holds already (an overlapping session) stays its.
        if (!m_db.run(QStringLiteral("WITH RECURSIVE m(x) AS (SELECT CAST(? AS BIGINT) UNION ALL"
                                     " SELECT x + 1 FROM m WHERE x + 1 < ?)"
                                     " INSERT INTO credits (user_id, minute, upload_id)"
                                     " SELECT CAST(? AS BIGINT), x, CAST(? AS BIGINT) FROM m WHERE x < ?"
                                     " ON CONFLICT (user_id, minute) DO NOTHING"),
                      {first, end, userId, ids[i], end}, error))
            return std::nullopt;
    }
    // Counts are taken after all inserts and for every upload of the timesheet, so each count
    // leaves out minutes another upload held first.
    if (!m_db.run(QStringLiteral("UPDATE uploads SET tracked_minutes ="
                                 " (SELECT COUNT(*) FROM credits c WHERE c.upload_id = uploads.id) WHERE timesheet_id = ?"),
                  {timesheetId}, error))
        return std::nullopt;
    qint64 maxSpent = 0;
    for (const Capture &c : std::as_const(captures))
        maxSpent = std::max(maxSpent, c.totalSpentMins);
    // With no captures, first_captured and last_captured are stored as 0.
    if (!m_db.run(QStringLiteral("UPDATE timesheets SET tracked_minutes ="
                                 " (SELECT COALESCE(SUM(u.tracked_minutes), 0) FROM uploads u WHERE u.timesheet_id = ?),"
                                 " max_spent_mins = ?, first_captured = ?, last_captured = ? WHERE id = ?"),
                  {timesheetId, maxSpent, captures.isEmpty() ? 0 : captures.first().timeCaptured,
                   captures.isEmpty() ? 0 : captures.last().timeCaptured, timesheetId},
                  error))
        return std::nullopt;
    const auto mine = m_db.value(QStringLiteral("SELECT tracked_minutes FROM uploads WHERE id = ?"), {uploadId}, error);
    // The error text decides failure: an empty result with no error (no such row, as for the
    // uploadId 0 recomputeAll passes) answers 0.
    if (!error->isEmpty())
        return std::nullopt;
    return mine ? mine->toLongLong() : 0;
}

bool TimeLedger::recomputeAll(qint64 capSeconds, QString *error)
{
    auto q = m_db.run(QStringLiteral("SELECT id, user_id FROM timesheets ORDER BY id"), {}, error);
    if (!q)
        return false;
    QList<QPair<qint64, qint64>> timesheets;
    while (q->next())
        timesheets << qMakePair(q->value(0).toLongLong(), q->value(1).toLongLong());
    // Stops at the first timesheet that fails and passes its error on.
    for (const auto &[id, user] : std::as_const(timesheets))
        if (!recompute(id, user, capSeconds, 0, error))
            return false;
    return true;
}

namespace {
qint64 startOf(const QDate &date)
{
    // Midnight on the date in local time, as Unix seconds.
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
    // dayOfWeek gives 1 for Monday through 7 for Sunday, so a Wednesday (3) steps back 2 days.
    const QDate monday = d.addDays(1 - d.dayOfWeek());
    return {startOf(monday), startOf(monday.addDays(7))};
}

TimeLedger::Period TimeLedger::month(const QDateTime &now)
{
    const QDate d = now.toLocalTime().date();
    const QDate first(d.year(), d.month(), 1);
    // The end is the first day of the next month; December rolls over to January.
    return {startOf(first), startOf(first.addMonths(1))};
}

std::optional<qint64> TimeLedger::minutes(qint64 userId, const Period &period, qint64 projectId, qint64 taskId,
                                          QString *error)
{
    QString sql = QStringLiteral("SELECT COUNT(*) FROM credits c JOIN uploads u ON u.id = c.upload_id"
                                 " JOIN timesheets t ON t.id = u.timesheet_id JOIN tasks k ON k.id = t.task_id"
                                 " WHERE c.user_id = ? AND c.minute >= ? AND c.minute < ?");
    // Seconds become minute numbers by integer division, the same numbering credits.minute uses.
    QVariantList values{userId, period.from / 60, period.to / 60};
    // An id of 0 means no filter, and both filters may apply together.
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
    // Rounds to two decimals: 50 minutes is 0.8333 hours and becomes 0.83.
    return qRound(minutes / 60.0 * 100.0) / 100.0;
}
