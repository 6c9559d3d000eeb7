#pragma once

#include <QDateTime>
#include <QJsonArray>
#include <QJsonObject>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariant>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

#include <QCoro/QCoroTask>

#include <chrono>
#include <optional>

#include "platform/connectivity_watcher.h"
#include "services/offline_screenshot_store.h"

class ClockTimer;
class DesktopNotifier;
class HybridActivityTracker;
class QJSEngine;
class QQmlEngine;
struct ScreenshotUpload;

// The tracking engine: one long-lived object that owns the timer session, the screenshot
// schedule, idle detection, the server settings cache, the offline upload list and the desktop
// notifications, and answers the window's close and minimise events.
//
// QML reaches the same instance as the singleton `NotificationBackgroundService` (module Quorvel).
// Screens bind to the properties below; each has a change signal. `elapsedTime` is in
// milliseconds and `elapsedText` is the same duration as clock text ("00:05:09"); both are
// refreshed every second while a session runs unpaused.
//
// C++ callers await startTimer/stopTimer/resumeTimer/testNotification. QML calls the request*
// invokables, which start the same operations without waiting. None of them throws.
class NotificationBackgroundService : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(bool isTimerRunning READ isTimerRunning NOTIFY isTimerRunningChanged)
    Q_PROPERTY(bool isTimerPaused READ isTimerPaused NOTIFY isTimerPausedChanged)
    Q_PROPERTY(QVariant currentTaskId READ currentTaskIdValue NOTIFY currentTaskChanged)
    Q_PROPERTY(QVariant currentProjectId READ currentProjectIdValue NOTIFY currentTaskChanged)
    Q_PROPERTY(QVariant currentTaskName READ currentTaskNameValue NOTIFY currentTaskChanged)
    Q_PROPERTY(QVariant currentProjectName READ currentProjectNameValue NOTIFY currentTaskChanged)
    Q_PROPERTY(QVariant currentTimesheetId READ currentTimesheetIdValue NOTIFY currentTimesheetIdChanged)
    Q_PROPERTY(qint64 elapsedTime READ elapsedMilliseconds NOTIFY elapsedTimeChanged)
    Q_PROPERTY(QString elapsedText READ elapsedText NOTIFY elapsedTimeChanged)

public:
    static NotificationBackgroundService *instance();
    static NotificationBackgroundService *create(QQmlEngine *, QJSEngine *); // the QML singleton

    // Start-up, awaited by main before the first screen is drawn. Runs once.
    QCoro::Task<> initialize();

    // Session operations (awaitable). startTimer expects no session to be running.
    QCoro::Task<> startTimer(qint64 taskId, qint64 projectId, std::optional<QString> projectName,
                             std::optional<QString> taskName);
    QCoro::Task<> stopTimer();
    QCoro::Task<> resumeTimer();
    QCoro::Task<> testNotification();

    // The same for QML, started without waiting. Empty names are taken as none.
    Q_INVOKABLE void requestStartTimer(qint64 taskId, qint64 projectId, const QString &projectName,
                                       const QString &taskName);
    Q_INVOKABLE void requestStopTimer();
    Q_INVOKABLE void requestResumeTimer();
    Q_INVOKABLE void requestTestNotification();

    // A desktop notification under the user's preferences (notifications on/off, Silent Mode),
    // for other parts of the program that must tell the user something. Never fails.
    QCoro::Task<> showNotification(QString title, QString body, std::optional<QString> subtitle = std::nullopt)
    {
        return _showNotification(std::move(title), std::move(body), std::move(subtitle));
    }

    // In-app input, reported by the activity detector while a session runs.
    Q_INVOKABLE void recordKeystroke();
    Q_INVOKABLE void recordMouseClick();
    Q_INVOKABLE void recordMouseMovement(qint64 pixels);

    // Window events (from the window manager facility).
    QCoro::Task<> onWindowClose();
    void onWindowMinimize();

    bool isTimerRunning() const { return _isTimerRunning; }
    bool isTimerPaused() const { return _isTimerPaused; }
    std::optional<qint64> currentTaskId() const { return _currentTaskId; }
    std::optional<qint64> currentProjectId() const { return _currentProjectId; }
    std::optional<QString> currentTaskName() const { return _currentTaskName; }
    std::optional<QString> currentProjectName() const { return _currentProjectName; }
    std::optional<qint64> currentTimesheetId() const { return _currentTimesheetId; }
    std::chrono::milliseconds elapsedTime() const; // frozen while paused, zero when stopped
    QString elapsedText() const { return clockText(elapsedTime()); }

    // "hh:mm:ss", hours not wrapped at 24, each part at least two digits.
    static QString clockText(std::chrono::milliseconds duration);
    Q_INVOKABLE QString formatClock(qint64 milliseconds) const
    {
        return clockText(std::chrono::milliseconds(milliseconds));
    }

    // Read-only views for diagnostics and tests.
    std::optional<QVariantMap> serverSettings() const { return _serverSettings; }
    double screenshotIntervalMinutes() const { return _screenshotIntervalMinutes; }
    bool isOnline() const { return _isOnline; }
    const QJsonArray &offlineQueue() const { return _offlineQueue; }

signals:
    void isTimerRunningChanged();
    void isTimerPausedChanged();
    void currentTaskChanged();
    void currentTimesheetIdChanged();
    void elapsedTimeChanged();

private:
    NotificationBackgroundService();

    QVariant currentTaskIdValue() const;
    QVariant currentProjectIdValue() const;
    QVariant currentTaskNameValue() const;
    QVariant currentProjectNameValue() const;
    QVariant currentTimesheetIdValue() const;
    qint64 elapsedMilliseconds() const { return elapsedTime().count(); }

    // Session
    void _pauseTimer();
    void _refreshElapsed();
    void _startElapsedTicker();
    void _setRunning(bool running);
    void _setPaused(bool paused);
    void _onTimesheetCreated(qint64 timesheetId, qint64 taskId, qint64 timeCaptured);
    QCoro::Task<> _captureFinalScreenshot();

    static void cancelTimer(QPointer<ClockTimer> &timer);

    // Screenshots
    void _startFixedSchedule(int seconds, bool updated);
    void _scheduleRandomScreenshot();
    void _triggerCapture();
    QCoro::Task<> _captureAndUploadScreenshot(bool finalCapture = false);
    // The queue found screenshots impossible in this desktop session: told once per session.
    void _onCaptureUnavailable(const QString &error);
    struct IdleThreshold
    {
        double minutes;
        QString text; // as the server sent it
    };
    IdleThreshold _idleThreshold() const;
    static bool isSettingsNumber(const QVariant &value);
    // A boolean true, not a text "true" (QVariant's == would convert).
    static bool isExactlyTrue(const QVariant &value) { return value.typeId() == QMetaType::Bool && value.toBool(); }

    // Idle detection
    QCoro::Task<> _checkActivity();

    // Settings
    QCoro::Task<> _fetchSettingsFromServer(bool forceRefresh = false);
    QCoro::Task<> _checkForSettingsUpdate();

    // Offline list
    QCoro::Task<> _loadOfflineQueue();
    QCoro::Task<> _saveOfflineQueue();
    QCoro::Task<> _syncOfflineData();
    void _startSync();
    void _scheduleOfflineRetry(bool lastSyncFailed);
    void _onUploadFailed(QJsonObject item);
    void _onConnectivityChanged(const QList<ConnectionKind> &kinds);
    std::optional<qint64> _sessionStartFor(qint64 taskId, qint64 timeCaptured) const;
    void _assignTimesheet(qint64 sessionStartSecs, qint64 taskId, qint64 timesheetId);

    // Notifications
    QCoro::Task<> _initializeNotifications();
    QCoro::Task<> _showNotification(QString title, QString body, std::optional<QString> subtitle = std::nullopt);
    void _startNotification(QString title, QString body, std::optional<QString> subtitle = std::nullopt);
    QCoro::Task<> _playNotificationSound(bool silent);

    // Fields, as the engine's state is described.
    DesktopNotifier *notifier;
    QPointer<ClockTimer> screenshotTimer;
    QPointer<ClockTimer> activityCheckTimer;
    QPointer<ClockTimer> elapsedTicker;
    bool _isTimerRunning = false;
    std::optional<qint64> _currentTimesheetId;
    std::optional<qint64> _currentTaskId;
    std::optional<qint64> _currentProjectId;
    std::optional<QString> _currentTaskName;
    std::optional<QString> _currentProjectName;
    std::optional<QDateTime> sessionStartTime;
    std::chrono::milliseconds storedElapsed{0};
    qint64 idleTimeSeconds = 0;
    qint64 activeTimeSeconds = 0;
    QDateTime lastActivityTime;
    qint64 sessionKeystrokes = 0;
    qint64 sessionMouseClicks = 0;
    qint64 sessionMouseMovement = 0;
    HybridActivityTracker *activityTracker;
    QJsonArray _offlineQueue;
    bool _isOnline = true;
    bool isFirstScreenshot = true;
    double _screenshotIntervalMinutes = 5.0;
    std::optional<QDateTime> lastCaptureTime;
    bool _captureUnavailableShown = false; // this session's user was told screenshots are impossible
    std::optional<QVariantMap> _serverSettings;
    std::optional<QDateTime> settingsFetchedAt;
    std::optional<qint64> settingsHash;
    bool _isTimerPaused = false;
    std::chrono::milliseconds pausedDuration{0};
    std::optional<QDateTime> pauseStartTime;

    bool _initialized = false;
    bool _isSyncing = false;
    bool _syncAgain = false;
    // Kept screenshots are tried again on their own: a server can come back while the network
    // stays up (no connectivity report) and no session uploads anything.
    QPointer<ClockTimer> _offlineRetryTimer;
    std::chrono::milliseconds _offlineRetryDelay = std::chrono::minutes(1);
    // Sessions of this run (task id, start in seconds since the epoch), newest last, so a failed
    // upload that reports after its session ended still finds its session.
    QList<std::pair<qint64, qint64>> _sessions;
    OfflineScreenshotStore _offlineStore;
};
