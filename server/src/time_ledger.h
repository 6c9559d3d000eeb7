#pragma once

#include <QDateTime>
#include <QString>

#include <optional>

class Database;

// How much time an upload earns, and the sums the work-data answers show.
//
// The rule: a session's uploads report "total_spent_mins", the minutes since the session
// started. An upload is credited the growth of that figure over the highest value already
// recorded on its timesheet, but never more than the wall-clock time its capture moment is
// after the previous capture on the timesheet (rounded up to a minute), and never more than
// one scheduling gap (the settings' interval or 10 minutes for random timing, whichever is
// larger, plus a minute of rounding slack). So every credited minute lies between two
// screenshots that vouch for it; a gap without screenshots (idle pause, lost uploads) earns
// at most one gap. The credit counts on the local calendar day of the upload's capture moment.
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

    // Minutes the user tracked in the period, optionally on one project or one task.
    std::optional<qint64> minutes(qint64 userId, const Period &period, qint64 projectId, qint64 taskId,
                                  QString *error);
    static double hours(qint64 minutes);

private:
    Database &m_db;
};
