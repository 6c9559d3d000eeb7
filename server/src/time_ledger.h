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
// timesheet's first capture, plus the 59 seconds its rounding may hide. An upload's seconds are
// the span (capture - seconds, capture].
//
// Minutes are wall-clock minutes of the user: a span earns each minute whose middle it covers
// (its length to the nearest minute; spans that meet share no minute), and
// the database holds each minute of a user once (table credits, keyed by user and minute), so
// sessions that overlap, on one task or several, never count the same minute twice. Because
// uploads may arrive out of order (the client replays the ones that failed while offline), a
// timesheet's spans are recomputed whenever one arrives.
//
// A capture also earns no more than the session surely counted since the capture before: the
// active plus idle seconds its upload gives (a session counts none while paused), or, where
// uploads in between were lost, the growth of "total_spent_mins" less a minute of truncation.
// So an idle pause within a gap, or the pause a session was stopped in, is not credited as work.
class TimeLedger
{
public:
    static qint64 capSeconds(double intervalMinutes);

    struct Capture
    {
        qint64 timeCaptured = 0; // Unix seconds
        qint64 totalSpentMins = 0;
        qint64 intervalSeconds = -1; // active plus idle seconds of the upload; -1: not known
    };
    // Seconds credited to each capture, given in capture-time order.
    static QList<qint64> creditedSeconds(const QList<Capture> &inCaptureOrder, qint64 capSeconds);

    struct Span
    {
        qint64 from = 0; // Unix seconds, exclusive
        qint64 to = 0;   // inclusive
        bool operator==(const Span &) const = default;
    };
    static QList<Span> creditedSpans(const QList<Capture> &inCaptureOrder, qint64 capSeconds);
    // The minutes (Unix seconds / 60) a span earns: [first, second), those whose middle lies in it.
    static QPair<qint64, qint64> minutesOf(const Span &span) { return {(span.from + 30) / 60, (span.to + 30) / 60}; }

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

    // Recomputes the spans of every upload on the user's timesheet, claims their minutes and
    // updates the totals; answers the minutes `uploadId` holds now, or nothing on a storage failure.
    std::optional<qint64> recompute(qint64 timesheetId, qint64 userId, qint64 capSeconds, qint64 uploadId, QString *error);
    // The same for every timesheet (after an upgrade of the schema).
    bool recomputeAll(qint64 capSeconds, QString *error);

    // Minutes the user tracked in the period, optionally on one project or one task.
    std::optional<qint64> minutes(qint64 userId, const Period &period, qint64 projectId, qint64 taskId,
                                  QString *error);
    static double hours(qint64 minutes);

private:
    Database &m_db;
};
