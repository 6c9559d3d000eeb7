#pragma once

#include <QDateTime>
#include <QObject>
#include <QString>

#include <QCoro/QCoroTask>

#include <optional>

#include "services/capture_settings.h"

class ClockTimer;

// The screenshot settings the administrator set on the server, parsed once and used as the
// engine uses them: fetched at most every 30 minutes unless forced, and checked for a change (by
// the server's hash) every 30 minutes. Until a fetch succeeds the defaults hold: 5.0-minute fixed
// interval, idle threshold 5, capture mode "all". The settings screen shows these same values.
class ServerSettingsCache : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;

    // The threshold in minutes (0 or less: never pause) and as the server wrote it.
    struct IdleThreshold
    {
        double minutes = 5.0;
        QString text = QStringLiteral("5");
    };

    // How one fetch went: the answer was stored (perhaps with a member the engine could not use,
    // then `problem` says which), taken from the cache, or not stored (`problem` says why).
    struct Fetch
    {
        bool stored = false;
        bool cached = false;
        QString problem;      // English, for the log
        QString shownProblem; // the same in the user's language
    };

    QCoro::Task<Fetch> fetch(bool forceRefresh = false);
    QCoro::Task<> checkForUpdate();
    void startChecking(); // the half-hourly change check, for the whole process

    bool hasSettings() const { return m_settings.has_value(); }
    double intervalMinutes() const { return m_intervalMinutes; } // never below 0.5 once fetched
    bool isRandomTiming() const { return m_settings && m_settings->isRandomTiming(); }
    IdleThreshold idleThreshold() const;
    QString captureMode() const; // "all" unless the server named a mode

signals:
    // A fetch stored settings the schedule can follow (whether or not they differ from the last).
    void refreshed();

private:
    std::optional<CaptureSettings> m_settings;
    std::optional<QDateTime> m_fetchedAt;
    std::optional<qint64> m_hash;
    double m_intervalMinutes = 5.0;
    ClockTimer *m_checkTimer = nullptr;
};
