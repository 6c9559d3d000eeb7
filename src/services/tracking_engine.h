#pragma once

#include <QObject>
#include <QString>
#include <QVariant>
#include <QtQml/qqmlregistration.h>

#include <QCoro/QCoroTask>

#include <chrono>
#include <optional>

#include "services/server_settings_cache.h"

class CaptureScheduler;
class HybridActivityTracker;
class IdleWatch;
class NotificationSender;
class OfflineUploads;
class QJSEngine;
class QQmlEngine;
class SessionLedger;
struct ScreenshotUpload;

// The tracking engine: the timer session and the parts that serve it, each with one concern:
// the session ledger (all durations, on the monotonic clock), the capture scheduler (when a
// screenshot is due), the idle watch (active or idle, each second), the server settings cache,
// the offline uploads and the notification sender. It answers the window's close and minimise.
//
// QML reaches the same instance as the singleton `TrackingEngine` (module Quorvel). Screens bind
// to the properties below; each has a change signal. The clock on screen is a RunningClock, which
// ticks only while it is shown and the session runs.
//
// C++ callers await startTimer/stopTimer/resumeTimer/testNotification. QML calls the request*
// invokables, which start the same operations without waiting. None of them throws.
class TrackingEngine : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(bool isTimerRunning READ isTimerRunning NOTIFY isTimerRunningChanged)
    Q_PROPERTY(bool isTimerPaused READ isTimerPaused NOTIFY isTimerPausedChanged)
    // Why the session paused: "idle" (no input for the threshold, or the screen locked), "sleep";
    // empty while not paused. pausedSince: the wall-clock time the pause began ("14:05").
    Q_PROPERTY(QString pauseReason READ pauseReasonText NOTIFY isTimerPausedChanged)
    Q_PROPERTY(QString pausedSince READ pausedSinceText NOTIFY isTimerPausedChanged)
    Q_PROPERTY(QVariant currentTaskId READ currentTaskIdValue NOTIFY currentTaskChanged)
    Q_PROPERTY(QVariant currentProjectId READ currentProjectIdValue NOTIFY currentTaskChanged)
    Q_PROPERTY(QVariant currentTaskName READ currentTaskNameValue NOTIFY currentTaskChanged)
    Q_PROPERTY(QVariant currentProjectName READ currentProjectNameValue NOTIFY currentTaskChanged)
    Q_PROPERTY(QVariant currentTimesheetId READ currentTimesheetIdValue NOTIFY currentTimesheetIdChanged)

public:
    static TrackingEngine *instance();
    static TrackingEngine *create(QQmlEngine *, QJSEngine *); // the QML singleton

    // When start-up opens the outbox: at once, or when openOutbox() is called (the program does
    // that once its first frame is on screen, so the window never waits for thousands of kept
    // uploads). A kept upload opens it in any case.
    enum class OutboxOpening { AtOnce, OnRequest };

    // Start-up, awaited by main before the first screen is drawn. Runs once.
    QCoro::Task<> initialize(OutboxOpening outboxOpening = OutboxOpening::AtOnce);
    // Opens the outbox and sends what it holds when online; once (later calls do nothing).
    void openOutbox();

    // Session operations (awaitable). startTimer expects no session to be running.
    QCoro::Task<> startTimer(qint64 taskId, qint64 projectId, std::optional<QString> projectName,
                             std::optional<QString> taskName);
    QCoro::Task<> stopTimer();
    QCoro::Task<> resumeTimer();
    QCoro::Task<> testNotification();
    // The server's settings fetched anew (the settings screen's refresh): the engine and the
    // screen go on with what this gives.
    QCoro::Task<ServerSettingsCache::Fetch> refreshSettings();

    // The same for QML, started without waiting. Empty names are taken as none.
    Q_INVOKABLE void requestStartTimer(qint64 taskId, qint64 projectId, const QString &projectName,
                                       const QString &taskName);
    Q_INVOKABLE void requestStopTimer();
    Q_INVOKABLE void requestResumeTimer();
    Q_INVOKABLE void requestTestNotification();

    // A desktop notification under the user's preferences, for other parts of the program that
    // must tell the user something. Never fails.
    QCoro::Task<> showNotification(QString title, QString body, std::optional<QString> subtitle = std::nullopt);

    // In-app input, reported by the activity detector while a session runs.
    Q_INVOKABLE void recordKeystroke();
    Q_INVOKABLE void recordMouseClick();
    Q_INVOKABLE void recordMouseMovement(qint64 pixels);

    // Window events (from the window manager facility).
    QCoro::Task<> onWindowClose();
    void onWindowMinimize();

    enum class PauseReason { Idle, Sleep, Lock };

    bool isTimerRunning() const;
    bool isTimerPaused() const;
    std::optional<PauseReason> pauseReason() const;
    QString pauseReasonText() const;
    QString pausedSinceText() const;
    std::optional<qint64> currentTaskId() const;
    std::optional<qint64> currentProjectId() const;
    std::optional<QString> currentTaskName() const;
    std::optional<QString> currentProjectName() const;
    std::optional<qint64> currentTimesheetId() const;
    std::chrono::milliseconds elapsedTime() const; // tracked time: frozen while paused, zero when stopped

    // "hh:mm:ss", hours not wrapped at 24, each part at least two digits.
    static QString clockText(std::chrono::milliseconds duration);

    // The parts, for the screens that show their state and for tests.
    const SessionLedger &ledger() const { return *m_ledger; }
    const ServerSettingsCache &settingsCache() const { return *m_settings; }
    const OfflineUploads &offlineUploads() const { return *m_offline; }
    bool isOnline() const { return m_isOnline; }

signals:
    void isTimerRunningChanged();
    void isTimerPausedChanged();
    void currentTaskChanged();
    void currentTimesheetIdChanged();
    // A screenshot request of this session was handed to the screenshot queue.
    void captureQueued(const ScreenshotUpload &upload, const QString &captureMode);
    // The session paused after the idle threshold (its value in minutes, as the server sent it).
    void pausedForIdle(const QString &thresholdText);
    // The session paused because the user went away: sleep or lock (Idle is pausedForIdle).
    void pausedAway(TrackingEngine::PauseReason reason);

private:
    // The session's subject and what the server told about it.
    struct Session
    {
        quint64 serial = 0; // tells a session from the one after it across waits
        qint64 taskId = 0;
        qint64 projectId = 0;
        std::optional<QString> taskName;
        std::optional<QString> projectName;
        std::optional<qint64> timesheetId;
        qint64 startedAtSecs = 0; // wall clock, the session's identity for kept uploads
        bool firstCapturePending = true;
        bool captureUnavailableShown = false;
    };

    TrackingEngine();

    QVariant currentTaskIdValue() const;
    QVariant currentProjectIdValue() const;
    QVariant currentTaskNameValue() const;
    QVariant currentProjectNameValue() const;
    QVariant currentTimesheetIdValue() const;

    bool isCurrent(quint64 serial) const { return m_session && m_session->serial == serial && isTimerRunning(); }
    bool belongsToSession(const ScreenshotUpload &upload) const;
    void pauseForIdle(const QString &thresholdText);
    void pauseAway(PauseReason reason);
    void onSecondCounted(bool active, qint64 idleSeconds);
    void onSettingsRefreshed();
    void triggerCapture();
    QCoro::Task<> captureAndUpload(bool finalCapture = false);
    QCoro::Task<> captureFinalScreenshot();
    void onTimesheetCreated(qint64 timesheetId, const ScreenshotUpload &upload);
    void onUploadFailed(ScreenshotUpload upload);
    void onKeepFailed(const QStringList &screenshots, const QString &reason);
    void onCaptureUnavailable(const QString &reason);
    bool takesInput(const QString &kind);

    SessionLedger *m_ledger;
    CaptureScheduler *m_scheduler;
    IdleWatch *m_idleWatch;
    ServerSettingsCache *m_settings;
    OfflineUploads *m_offline;
    NotificationSender *m_notifications;
    HybridActivityTracker *m_activityTracker;

    std::optional<Session> m_session;
    PauseReason m_pauseReason = PauseReason::Idle;
    quint64 m_nextSerial = 1;
    std::optional<qint64> m_lastCaptureMs; // monotonic; survives from one session to the next
    std::chrono::milliseconds m_stopTotal{0}; // the last stopped session's tracked total
    qint64 m_sessionKeystrokes = 0; // in-app input, for the tracing lines
    qint64 m_sessionMouseClicks = 0;
    bool m_isOnline = true;
    bool m_initialized = false;
};
