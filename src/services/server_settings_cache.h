#pragma once

#include <QDateTime>
#include <QObject>
#include <QString>
#include <QVariantMap>

#include <QCoro/QCoroTask>

#include <optional>

class ClockTimer;

// The screenshot settings the administrator set on the server, as the engine uses them: fetched
// at most every 30 minutes unless forced, and checked for a change (by the server's hash) every
// 30 minutes. Until a fetch succeeds the defaults hold: 5.0-minute fixed interval, idle
// threshold 5, capture mode "all".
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

    QCoro::Task<> fetch(bool forceRefresh = false);
    QCoro::Task<> checkForUpdate();
    void startChecking(); // the half-hourly change check, for the whole process

    bool hasSettings() const { return m_settings.has_value(); }
    double intervalMinutes() const { return m_intervalMinutes; } // never below 0.5 once fetched
    bool isRandomTiming() const;
    IdleThreshold idleThreshold() const;
    QString captureMode() const; // "all" unless the server named a mode
    std::optional<QVariantMap> settings() const { return m_settings; }

signals:
    // A fetch stored new settings (whether or not they differ from the last).
    void refreshed();

private:
    std::optional<QVariantMap> m_settings;
    std::optional<QDateTime> m_fetchedAt;
    std::optional<qint64> m_hash;
    double m_intervalMinutes = 5.0;
    ClockTimer *m_checkTimer = nullptr;
};
