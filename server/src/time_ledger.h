#pragma once

#include <QDateTime>
#include <QList>
#include <QString>

#include <optional>

class Database;

// How much time an upload earns, and the sums the work-data answers show.
//
// The rule: every credited second lies between two captures of the same timesheet. Taken in
// order of capture time, each capture after the first is credited the seconds since the capture
// before it, at most one scheduling gap (the settings' interval or 10 minutes for random timing,
// whichever is larger, plus a minute of slack), so a gap without screenshots (idle pause, lost
// uploads) earns one gap at most. The session's own figure "total_spent_mins" (minutes since it
// started, not counting paused time) bounds the sum too: never more than its growth since the
// timesheet's first capture, plus the 59 seconds its rounding may hide. The seconds are rounded
// down to whole minutes once per timesheet and local calendar day (the day of each capture):
// each upload keeps the whole minutes its seconds add to that day. Because uploads may arrive
// out of order (the client replays the ones that failed while offline), a timesheet is
// recounted from all its captures whenever one arrives.
class TimeLedger
{
public:
    static qint64 capSeconds(double intervalMinutes);

    struct Capture
    {
        qint64 timeCaptured = 0; // Unix seconds
        qint64 totalSpentMins = 0;
    };
    // Seconds credited to each capture, given in capture-time order.
    static QList<qint64> creditedSeconds(const QList<Capture> &inCaptureOrder, qint64 capSeconds);
    // The whole minutes each capture adds to its timesheet's minutes of its local day.
    static QList<qint64> creditedMinutes(const QList<Capture> &inCaptureOrder, const QList<qint64> &seconds);

    struct Period
    {
        qint64 from = 0; // Unix seconds, inclusive
        qint64 to = 0;   // exclusive
    };
    // Local calendar periods around `now`; weeks start on Monday.
    static Period day(const QDateTime &now);
    static Period week(const QDateTime &now);
    static Period month(const QDateTime &now);

    explicit TimeLedger(Database &db) : m_db(db) {}

    // Recomputes the credits of every upload on the timesheet and its totals; answers the
    // minutes credited to `uploadId` now, or nothing on a storage failure.
    std::optional<qint64> recompute(qint64 timesheetId, qint64 capSeconds, qint64 uploadId, QString *error);

    // Minutes the user tracked in the period, optionally on one project or one task.
    std::optional<qint64> minutes(qint64 userId, const Period &period, qint64 projectId, qint64 taskId,
                                  QString *error);
    static double hours(qint64 minutes);

private:
    Database &m_db;
};
