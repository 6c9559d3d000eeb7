#pragma once

#include <QDateTime>
#include <QList>
#include <QString>

#include <optional>

class Database;

// How much time an upload earns, and the sums the work-data answers show.
//
// The rule: a session's uploads report "total_spent_mins", the minutes since the session
// started. Taken in order of capture time, an upload is credited the growth of that figure
// over the highest value of the captures before it on its timesheet, but never more than the
// wall-clock time since the previous capture (rounded up to a minute), and never more than
// one scheduling gap (the settings' interval or 10 minutes for random timing, whichever is
// larger, plus a minute of rounding slack). So every credited minute lies between two
// screenshots that vouch for it; a gap without screenshots (idle pause, lost uploads) earns
// at most one gap. Because uploads may arrive out of order (the client replays the ones that
// failed while offline), a timesheet's credits are recomputed from all its captures whenever
// one arrives. The credit counts on the local calendar day of the upload's capture moment.
class TimeLedger
{
public:
    struct Progress
    {
        bool hasUploads = false;
        qint64 maxSpentMins = 0;
        qint64 lastCaptured = 0; // Unix seconds
    };

    static int capMinutes(int intervalMinutes);
    static qint64 credit(const Progress &before, qint64 timeCaptured, qint64 totalSpentMins, int capMinutes);

    struct Capture
    {
        qint64 timeCaptured = 0;
        qint64 totalSpentMins = 0;
    };
    // Credits of a timesheet's captures, given in capture-time order.
    static QList<qint64> credits(const QList<Capture> &inCaptureOrder, int capMinutes);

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
    // credit of `uploadId` now, or nothing on a storage failure.
    std::optional<qint64> recompute(qint64 timesheetId, int capMinutes, qint64 uploadId, QString *error);

    // Minutes the user tracked in the period, optionally on one project or one task.
    std::optional<qint64> minutes(qint64 userId, const Period &period, qint64 projectId, qint64 taskId,
                                  QString *error);
    static double hours(qint64 minutes);

private:
    Database &m_db;
};
