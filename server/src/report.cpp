/*
 * Builds the plain-text timesheet report. One grouped query gives each timesheet with its user,
 * task, capture span and upload totals; for each row a second query lists its screenshots, with
 * paths resolved through ScreenshotStore. Lines accumulate in order, and any query failure
 * abandons the whole report with error set. A closing line gives the tracked total, or says there
 * is nothing.
 */
#include "report.h"

#include "database.h"
#include "screenshot_store.h"

#include <QDateTime>
#include <QSqlQuery>

namespace {
QString localTime(qint64 secs)
{
    // Shown in the server's local time zone, for example "2024-01-05 14:03:00" style with seconds.
    return QDateTime::fromSecsSinceEpoch(secs).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

QString hoursMinutes(qint64 minutes)
{
    // For example, 125 minutes gives "2:05" and 45 gives "0:45"; hours are not wrapped at 24.
    return QStringLiteral("%1:%2").arg(minutes / 60).arg(minutes % 60, 2, 10, QLatin1Char('0'));
}
} // namespace

std::optional<QStringList> Report::lines(Database &db, const QString &login, QString *error)
{
    // Column 14 rounds each upload's credit span to whole minutes by rounding both ends:
    // credit_from 90 and credit_to 210 give (240/60) - (120/60) = 4 - 2 = 2 minutes.
    auto q = db.run(QStringLiteral(
                        "SELECT t.id, us.login, p.name, k.id, k.name, t.first_captured, t.last_captured,"
                        " t.tracked_minutes, COUNT(u.id), COALESCE(SUM(u.keystroke_count), 0),"
                        " COALESCE(SUM(u.mouseclick_count), 0), COALESCE(SUM(u.mouse_movement_pixels), 0),"
                        " COALESCE(SUM(u.active_time_seconds), 0), COALESCE(SUM(u.idle_time_seconds), 0),"
                        " COALESCE(SUM((u.credit_to + 30) / 60 - (u.credit_from + 30) / 60), 0)"
                        " FROM timesheets t JOIN users us ON us.id = t.user_id JOIN tasks k ON k.id = t.task_id"
                        " JOIN projects p ON p.id = k.project_id LEFT JOIN uploads u ON u.timesheet_id = t.id"
                        " WHERE (? = 1 OR us.login = ?)"
                        " GROUP BY t.id, us.login, p.name, k.id, k.name, t.first_captured, t.last_captured, t.tracked_minutes"
                        " ORDER BY t.first_captured, t.id"),
                    {login.isEmpty() ? 1 : 0, login.isEmpty() ? QString(QLatin1String("")) : login}, error);
    if (!q)
        return std::nullopt;
    QStringList out;
    // A single store is built for the report and used only to turn stored file names into absolute
    // paths.
    ScreenshotStore store(db.screenshotDir());
    // The total sums tracked_minutes, which count each minute of a user once, not the raw spans.
    qint64 totalMinutes = 0;
    while (q->next()) {
        const qint64 timesheetId = q->value(0).toLongLong();
        // LEFT JOIN keeps timesheets without uploads; their counts come out as 0 through COUNT and
        // COALESCE.
        totalMinutes += q->value(7).toLongLong();
        out << QStringLiteral("Timesheet %1  user %2  project \"%3\"  task %4 \"%5\"")
                   .arg(timesheetId)
                   .arg(q->value(1).toString(), q->value(2).toString())
                   .arg(q->value(3).toLongLong())
                   .arg(q->value(4).toString());
        out << QStringLiteral("  captures %1 .. %2  tracked %3  uploads %4")
                   .arg(localTime(q->value(5).toLongLong()), localTime(q->value(6).toLongLong()),
                        hoursMinutes(q->value(7).toLongLong()))
                   .arg(q->value(8).toLongLong());
        out << QStringLiteral("  keystrokes %1  clicks %2  mouse movement %3 px  active %4 s  idle %5 s")
                   .arg(q->value(9).toLongLong())
                   .arg(q->value(10).toLongLong())
                   .arg(q->value(11).toLongLong())
                   .arg(q->value(12).toLongLong())
                   .arg(q->value(13).toLongLong());
        // Minutes this timesheet's spans cover that another timesheet of the user holds: the
        // sessions overlapped, and those minutes count once, there.
        const qint64 overlapped = q->value(14).toLongLong() - q->value(7).toLongLong();
        if (overlapped > 0)
            out << QStringLiteral("  overlapped %1 with other timesheets of %2 (counted there, not again here)")
                       .arg(hoursMinutes(overlapped), q->value(1).toString());
        // One query per timesheet, reusing error, so a failure here also drops everything gathered
        // so far.
        auto files = db.run(QStringLiteral("SELECT s.file_name, s.width, s.height, s.monitor_number, u.time_captured"
                                           " FROM screenshots s JOIN uploads u ON u.id = s.upload_id"
                                           " WHERE u.timesheet_id = ? ORDER BY u.time_captured, s.id"),
                            {timesheetId}, error);
        if (!files)
            return std::nullopt;
        while (files->next()) {
            // A null monitor number leaves the monitor part out entirely rather than printing 0.
            const QString monitor = files->value(3).isNull()
                                        ? QString()
                                        : QStringLiteral("  monitor %1").arg(files->value(3).toLongLong());
            out << QStringLiteral("  screenshot %1  %2x%3%4  %5")
                       .arg(localTime(files->value(4).toLongLong()))
                       .arg(files->value(1).toLongLong())
                       .arg(files->value(2).toLongLong())
                       .arg(monitor, store.absolutePath(files->value(0).toString()));
        }
    }
    // Only an empty result set reaches the first branch, since every row adds at least three
    // lines.
    if (out.isEmpty())
        out << QStringLiteral("No timesheets recorded.");
    else
        out << QStringLiteral("Total tracked: %1").arg(hoursMinutes(totalMinutes));
    return out;
}
