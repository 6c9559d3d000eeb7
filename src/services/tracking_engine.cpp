#include "services/tracking_engine.h"

#include "common/clock.h"
#include "common/json_text.h"
#include "common/log.h"
#include "platform/connectivity_watcher.h"
#include "platform/login_session_watch.h"
#include "platform/window_manager.h"
#include "services/api_service.h"
#include "services/capture_scheduler.h"
#include "services/hybrid_activity_tracker.h"
#include "services/idle_watch.h"
#include "services/notification_sender.h"
#include "services/offline_uploads.h"
#include "services/screenshot_queue_service.h"
#include "services/screenshot_upload.h"
#include "services/server_settings_cache.h"
#include "services/session_ledger.h"
#include "utils/taskbar_manager.h"
#include "utils/user_preferences.h"

#include <QLocale>
#include <QQmlEngine>

#include <cmath>

using namespace std::chrono_literals;

namespace {

template <typename T>
QVariant valueOrNull(const std::optional<T> &value)
{
    return value ? QVariant(*value) : QVariant();
}

// A window name for the upload: "Unknown" when there is none.
QString knownOrUnknown(const QString &name)
{
    return name.isEmpty() ? QStringLiteral("Unknown") : name;
}

} // namespace

TrackingEngine *TrackingEngine::instance()
{
    static TrackingEngine *engine = new TrackingEngine;
    return engine;
}

TrackingEngine *TrackingEngine::create(QQmlEngine *, QJSEngine *)
{
    TrackingEngine *engine = instance();
    QQmlEngine::setObjectOwnership(engine, QQmlEngine::CppOwnership);
    return engine;
}

TrackingEngine::TrackingEngine()
    : m_ledger(new SessionLedger(this)),
      m_scheduler(new CaptureScheduler(this)),
      m_idleWatch(new IdleWatch(HybridActivityTracker::instance(), this)),
      m_settings(new ServerSettingsCache(this)),
      m_offline(new OfflineUploads(this)),
      m_notifications(new NotificationSender(this)),
      m_activityTracker(HybridActivityTracker::instance())
{
    // The ledger's state is the session's: running, paused or idle.
    connect(m_ledger, &SessionLedger::stateChanged, this, [this, running = false, paused = false]() mutable {
        if (std::exchange(running, m_ledger->isActive()) != m_ledger->isActive())
            emit isTimerRunningChanged();
        if (std::exchange(paused, m_ledger->isPaused()) != m_ledger->isPaused())
            emit isTimerPausedChanged();
    });
    connect(m_scheduler, &CaptureScheduler::captureDue, this, &TrackingEngine::triggerCapture);
    connect(m_idleWatch, &IdleWatch::secondCounted, this, &TrackingEngine::onSecondCounted);
    connect(m_idleWatch, &IdleWatch::goingToSleep, this, [this] { pauseAway(PauseReason::Sleep); });
    connect(m_idleWatch, &IdleWatch::screenLocked, this, [this] { pauseAway(PauseReason::Lock); });
    connect(m_settings, &ServerSettingsCache::refreshed, this, &TrackingEngine::onSettingsRefreshed);
    connect(m_offline, &OfflineUploads::timesheetLearnt, this, &TrackingEngine::onTimesheetCreated);
    connect(m_offline, &OfflineUploads::keepFailed, this, &TrackingEngine::onKeepFailed);
    connect(m_notifications, &NotificationSender::resumeRequested, this, [this] {
        logLine(lcEngine, QStringLiteral("Resume chosen on the pause notice"));
        requestResumeTimer();
    });
}

QString TrackingEngine::clockText(std::chrono::milliseconds duration)
{
    const qint64 total = std::max<qint64>(0, std::chrono::duration_cast<std::chrono::seconds>(duration).count());
    const auto two = [](qint64 v) { return QString::number(v).rightJustified(2, QLatin1Char('0')); };
    return two(total / 3600) + QLatin1Char(':') + two(total / 60 % 60) + QLatin1Char(':') + two(total % 60);
}

bool TrackingEngine::isTimerRunning() const { return m_ledger->isActive(); }
bool TrackingEngine::isTimerPaused() const { return m_ledger->isPaused(); }

std::optional<TrackingEngine::PauseReason> TrackingEngine::pauseReason() const
{
    return m_ledger->isPaused() ? std::optional<PauseReason>(m_pauseReason) : std::nullopt;
}

QString TrackingEngine::pauseReasonText() const
{
    switch (pauseReason().value_or(PauseReason::Idle)) {
    case PauseReason::Sleep:
        return tr("sleep");
    case PauseReason::Idle:
    case PauseReason::Lock: // a locked screen counts as idle
        break;
    }
    return m_ledger->isPaused() ? tr("idle") : QString();
}

QString TrackingEngine::pausedSinceText() const
{
    const std::optional<QDateTime> since = m_ledger->pausedAt();
    return since ? QLocale().toString(since->time(), QLocale::ShortFormat) : QString();
}
std::chrono::milliseconds TrackingEngine::elapsedTime() const { return m_ledger->tracked(); }

std::optional<qint64> TrackingEngine::currentTaskId() const
{
    return m_session ? std::optional<qint64>(m_session->taskId) : std::nullopt;
}

std::optional<qint64> TrackingEngine::currentProjectId() const
{
    return m_session ? std::optional<qint64>(m_session->projectId) : std::nullopt;
}

std::optional<QString> TrackingEngine::currentTaskName() const
{
    return m_session ? m_session->taskName : std::nullopt;
}

std::optional<QString> TrackingEngine::currentProjectName() const
{
    return m_session ? m_session->projectName : std::nullopt;
}

std::optional<qint64> TrackingEngine::currentTimesheetId() const
{
    return m_session ? m_session->timesheetId : std::nullopt;
}

QVariant TrackingEngine::currentTaskIdValue() const { return valueOrNull(currentTaskId()); }
QVariant TrackingEngine::currentProjectIdValue() const { return valueOrNull(currentProjectId()); }
QVariant TrackingEngine::currentTaskNameValue() const { return valueOrNull(currentTaskName()); }
QVariant TrackingEngine::currentProjectNameValue() const { return valueOrNull(currentProjectName()); }
QVariant TrackingEngine::currentTimesheetIdValue() const { return valueOrNull(currentTimesheetId()); }

// ---- start-up and window events -------------------------------------------------------------

QCoro::Task<> TrackingEngine::initialize(OutboxOpening outboxOpening)
{
    if (m_initialized)
        co_return;
    m_initialized = true;

    WindowManager &window = WindowManager::instance();
    window.ensureInitialized();
    connect(&window, &WindowManager::closeRequested, this, [this] { QCoro::connect(onWindowClose(), this, [] {}); });
    connect(&window, &WindowManager::minimized, this, [this] { onWindowMinimize(); });
    window.setIcon(WindowManager::assetPath(QStringLiteral("assets/images/quorvel_icon.png")));
    window.setTitle(QStringLiteral("Quorvel"));
    window.setPreventClose(true);

    co_await m_notifications->initialize();
    LoginSessionWatch::instance().start();

    ScreenshotQueueService *queue = ScreenshotQueueService::instance();
    queue->initialize();
    queue->setJournal(m_offline);
    connect(queue, &ScreenshotQueueService::timesheetCreated, this, &TrackingEngine::onTimesheetCreated);
    connect(queue, &ScreenshotQueueService::uploadFailed, this, &TrackingEngine::onUploadFailed);
    connect(queue, &ScreenshotQueueService::uploadSucceeded, this, [this] {
        if (m_offline->count() > 0)
            m_offline->sync();
    });
    connect(queue, &ScreenshotQueueService::captureUnavailable, this, &TrackingEngine::onCaptureUnavailable);

    co_await m_settings->fetch();
    m_settings->startChecking();

    ConnectivityWatcher &connectivity = ConnectivityWatcher::instance();
    connect(&connectivity, &ConnectivityWatcher::connectivityChanged, this, [this](const QList<ConnectionKind> &kinds) {
        m_isOnline = !kinds.contains(ConnectionKind::none);
        m_offline->setOnline(m_isOnline);
        if (m_isOnline)
            m_offline->sync();
    });
    m_isOnline = !connectivity.checkConnectivity().contains(ConnectionKind::none);
    m_offline->setOnline(m_isOnline);

    if (outboxOpening == OutboxOpening::AtOnce)
        openOutbox();
}

void TrackingEngine::openOutbox()
{
    m_offline->load(); // sends what is kept once open, when online
}

QCoro::Task<> TrackingEngine::onWindowClose()
{
    const bool minimizeToTray = co_await UserPreferences::minimizeToTray();
    const bool running = isTimerRunning();
    if (minimizeToTray || running) {
        WindowManager &window = WindowManager::instance();
        minimizeToTray ? window.minimizeToTray() : window.minimize();
        logLine(lcEngine, running ? QStringLiteral("Timer is running - minimizing window instead of closing")
                                  : QStringLiteral("App minimized to system tray (preference enabled)"));
        co_return;
    }
    logLine(lcEngine, QStringLiteral("Closing app (minimize to tray disabled and no timer running)"));
    WindowManager::instance().destroy();
}

void TrackingEngine::onWindowMinimize()
{
    if (isTimerRunning())
        logLine(lcEngine, QStringLiteral("Window minimized but timer continues running"));
}

// ---- session --------------------------------------------------------------------------------

QCoro::Task<> TrackingEngine::startTimer(qint64 taskId, qint64 projectId, std::optional<QString> projectName,
                                         std::optional<QString> taskName)
{
    const quint64 serial = m_nextSerial++;
    m_ledger->start();
    m_session = Session{serial, taskId, projectId, taskName, projectName, std::nullopt,
                        m_ledger->startedAt().toSecsSinceEpoch()};
    m_sessionKeystrokes = m_sessionMouseClicks = 0;
    emit currentTaskChanged();
    emit currentTimesheetIdChanged();

    co_await m_settings->fetch();
    // The session may have been stopped (and another started) while the settings were fetched.
    if (!isCurrent(serial))
        co_return;
    m_scheduler->start(m_settings->isRandomTiming(), m_settings->intervalMinutes());

    m_activityTracker->onNotification = [this](const QString &title, const QString &body) {
        m_notifications->post(title, body);
    };
    const TrackingMode mode = m_activityTracker->startTracking();
    logLine(lcEngine, QStringLiteral("Activity tracking started in %1 mode").arg(trackingModeName(mode)));
    if (!isCurrent(serial))
        co_return;
    m_idleWatch->start();
    WindowManager::instance().setAlwaysOnTop(true);

    co_await m_notifications->show(tr("Timer Started"),
                                   tr("Now tracking time for \"%1\"").arg(taskName.value_or(QStringLiteral("null"))),
                                   projectName);
    logLine(lcEngine, QStringLiteral("Timer started successfully - waiting for first screenshot to create timesheet"));
}

void TrackingEngine::pauseForIdle(const QString &thresholdText)
{
    logLine(lcEngine, QStringLiteral("User idle threshold reached (%1 minutes) - pausing screenshots").arg(thresholdText));
    m_pauseReason = PauseReason::Idle;
    m_ledger->pause();
    logLine(lcEngine, QStringLiteral("Timer paused at: ") + clockText(m_ledger->tracked()));
    m_notifications->postPaused(tr("Timer Paused - Idle"), tr("Timer paused due to %1 minutes of inactivity").arg(thresholdText),
                                tr("Click \"Resume Timer\" in the app to continue"));
    emit pausedForIdle(thresholdText);
}

// Away (asleep, or the screen locked) is idle at once: the session pauses as for idleness, before
// the machine sleeps.
void TrackingEngine::pauseAway(PauseReason reason)
{
    if (!isTimerRunning() || m_ledger->isPaused())
        return;
    const bool sleep = reason == PauseReason::Sleep;
    logLine(lcEngine, sleep ? QStringLiteral("The computer is going to sleep - pausing the timer")
                            : QStringLiteral("The screen is locked - pausing the timer"));
    m_pauseReason = reason;
    m_ledger->pause();
    logLine(lcEngine, QStringLiteral("Timer paused at: ") + clockText(m_ledger->tracked()));
    m_notifications->postPaused(tr("Timer Paused"),
                                sleep ? tr("Timer paused because the computer went to sleep")
                                      : tr("Timer paused because the screen was locked"),
                                tr("Click \"Resume Timer\" in the app to continue"));
    emit pausedAway(reason);
}

QCoro::Task<> TrackingEngine::resumeTimer()
{
    if (!m_ledger->isPaused())
        co_return;
    const std::chrono::milliseconds pause = m_ledger->resume();
    logLine(lcEngine, QStringLiteral("Timer was paused for: ") + clockText(pause));
    m_idleWatch->noteInput();
    const QString frozen = clockText(m_ledger->tracked());
    co_await m_notifications->showResumed(tr("Timer Resumed"), tr("Timer resumed at %1").arg(frozen), tr("Welcome back!"));
    logLine(lcEngine, QStringLiteral("Timer resumed - continuing from ") + frozen);
}

QCoro::Task<> TrackingEngine::stopTimer()
{
    if (!isTimerRunning() || !m_session)
        co_return;
    const quint64 serial = m_session->serial;
    // The total counts the time tracked: idle pauses are not tracked time.
    const std::chrono::milliseconds total = m_ledger->stop();
    m_stopTotal = total;
    m_scheduler->stop();
    m_idleWatch->stop();

    co_await captureFinalScreenshot();
    m_activityTracker->stopTracking();
    if (m_session && m_session->serial == serial && m_session->timesheetId)
        co_await ApiService::stopTimer();
    WindowManager::instance().setAlwaysOnTop(false);
    co_await TaskbarManager::clearTaskbarProgress();
    const std::optional<QString> taskName = m_session && m_session->serial == serial ? m_session->taskName : std::nullopt;
    co_await m_notifications->show(tr("Timer Stopped"), tr("Total time tracked: %1").arg(clockText(total)),
                                   taskName);

    // A new session may have started while this one was being stopped; it owns the fields now.
    if (!m_session || m_session->serial != serial)
        co_return;
    m_session.reset();
    emit currentTaskChanged();
    emit currentTimesheetIdChanged();
}

bool TrackingEngine::belongsToSession(const ScreenshotUpload &upload) const
{
    return m_session && isTimerRunning() && m_session->taskId == upload.taskId
           && upload.sessionStartedAt == m_session->startedAtSecs;
}

void TrackingEngine::onTimesheetCreated(qint64 timesheetId, const ScreenshotUpload &upload)
{
    // Kept uploads of the same session wait for this id, whether or not the session still runs.
    if (upload.sessionStartedAt)
        m_offline->assignTimesheet(*upload.sessionStartedAt, upload.taskId, timesheetId);
    // Only the running session takes the id: an upload of an earlier session reports its own.
    if (!belongsToSession(upload) || (m_session->timesheetId && *m_session->timesheetId != 0))
        return;
    m_session->timesheetId = timesheetId;
    emit currentTimesheetIdChanged();
    logLine(lcEngine, QStringLiteral("Updated timesheet ID from queue: %1").arg(timesheetId));
}

void TrackingEngine::onUploadFailed(ScreenshotUpload upload)
{
    // The session may have learnt its timesheet after this request was built.
    if (belongsToSession(upload) && upload.timesheetId == 0 && m_session->timesheetId)
        upload.timesheetId = *m_session->timesheetId;
    m_offline->keep(upload);
}

void TrackingEngine::onKeepFailed(const QStringList &screenshots, const QString &reason)
{
    // One notice, updated in place while more cannot be saved: the worker is told once which.
    constexpr int kNoticeId = 90210;
    m_notifications->postReplacing(kNoticeId, tr("Screenshots Not Saved"),
                                   tr("Quorvel could not save %1 on disk (%2): %3. They are sent if the server can be "
                                                  "reached before Quorvel closes.")
                                       .arg(screenshots.size() == 1 ? tr("1 screenshot")
                                                                    : tr("%1 screenshots").arg(screenshots.size()),
                                            reason, screenshots.join(QStringLiteral("; "))));
}

void TrackingEngine::onCaptureUnavailable(const QString &reason)
{
    // Every screenshot of the session fails the same way; one notice is enough.
    if (!m_session || m_session->captureUnavailableShown)
        return;
    m_session->captureUnavailableShown = true;
    logLine(lcEngine, QStringLiteral("Screenshots are not possible in this session: ") + reason);
    m_notifications->post(tr("Screenshots Unavailable"), tr("Screenshots are not possible in this session: %1").arg(reason));
}

void TrackingEngine::onSettingsRefreshed()
{
    if (isTimerRunning())
        m_scheduler->reschedule(m_settings->isRandomTiming(), m_settings->intervalMinutes());
}

// ---- idle -----------------------------------------------------------------------------------

void TrackingEngine::onSecondCounted(bool active, qint64 idleSeconds)
{
    if (!isTimerRunning())
        return;
    // A paused second is not tracked time: it belongs to no interval.
    if (m_ledger->isPaused()) {
        if (active)
            logDebugLine(lcEngine, QStringLiteral("Activity detected but timer still paused - manual resume required"));
        return;
    }
    m_ledger->countSecond(active);
    if (active)
        return;
    const ServerSettingsCache::IdleThreshold threshold = m_settings->idleThreshold();
    if (threshold.minutes > 0 && !m_ledger->isPaused() && double(idleSeconds / 60) >= threshold.minutes)
        pauseForIdle(threshold.text);
}

// In-app input counts only while the session is not paused; what counts is input for the idle
// watch as well.
bool TrackingEngine::takesInput(const QString &kind)
{
    if (m_ledger->isPaused()) {
        logDebugLine(lcEngine, kind + QStringLiteral(" ignored - timer is paused"));
        return false;
    }
    m_idleWatch->noteInput();
    return true;
}

void TrackingEngine::recordKeystroke()
{
    if (!takesInput(QStringLiteral("Keystroke")))
        return;
    m_activityTracker->recordKeystroke();
    logDebugLine(lcEngine, QStringLiteral("NotificationBackgroundService: Keystroke recorded! Session total: %1").arg(++m_sessionKeystrokes));
}

void TrackingEngine::recordMouseClick()
{
    if (!takesInput(QStringLiteral("Mouse click")))
        return;
    m_activityTracker->recordMouseClick();
    logDebugLine(lcEngine, QStringLiteral("NotificationBackgroundService: Mouse click recorded! Session total: %1").arg(++m_sessionMouseClicks));
}

void TrackingEngine::recordMouseMovement(qint64 pixels)
{
    if (takesInput(QStringLiteral("Mouse movement")))
        m_activityTracker->recordMouseMovement(pixels);
}

// ---- captures -------------------------------------------------------------------------------

void TrackingEngine::triggerCapture()
{
    QCoro::connect(captureAndUpload(), this, [] {});
}

QCoro::Task<> TrackingEngine::captureFinalScreenshot()
{
    if (!m_session)
        co_return;
    ScreenshotUpload session;
    session.taskId = m_session->taskId;
    session.sessionStartedAt = m_session->startedAtSecs;
    ScreenshotQueueService *queue = ScreenshotQueueService::instance();
    queue->endSession(session); // a request of it still queued may be its last
    // Soon after a capture the stop takes none, unless a failed capture's counts wait for one.
    if (m_lastCaptureMs && Clock::monotonicMs() - *m_lastCaptureMs < 3000 && !queue->carriesActivityFor(session))
        co_return;
    logLine(lcEngine, QStringLiteral("Final screenshot of the session"));
    co_await captureAndUpload(true);
}

QCoro::Task<> TrackingEngine::captureAndUpload(bool finalCapture)
{
    if ((!isTimerRunning() && !finalCapture) || !m_session)
        co_return;
    const ServerSettingsCache::IdleThreshold threshold = m_settings->idleThreshold();
    if (threshold.minutes > 0 && m_ledger->isPaused()) {
        logLine(lcEngine, QStringLiteral("Skipping screenshot - user is idle (idle threshold: %1 minutes)").arg(threshold.text));
        co_return;
    }
    const qint64 nowMs = Clock::monotonicMs();
    if (!finalCapture && m_lastCaptureMs && nowMs - *m_lastCaptureMs < 3000) {
        logLine(lcEngine, QStringLiteral("Skipping screenshot - too soon since last capture (%1s ago)")
                              .arg((nowMs - *m_lastCaptureMs) / 1000));
        co_return;
    }
    m_lastCaptureMs = nowMs;

    // What the request is for, fixed now: the session may stop or change while this waits.
    const Session session = *m_session;
    try {
        const QString captureMode = m_settings->captureMode();
        logLine(lcEngine, QStringLiteral("Capture mode: ") + captureMode);
        logLine(lcEngine, QStringLiteral("Queueing screenshot at: ") + formatLogValue(QVariant(Clock::now())));

        const ActivitySample activity = m_activityTracker->getAndResetActivityData();
        logLine(lcEngine, QStringLiteral("Activity data: K:%1 C:%2 M:%3")
                              .arg(activity.counts.keystrokes).arg(activity.counts.clicks).arg(activity.counts.movement));
        const bool silent = co_await UserPreferences::soundEnabled();
        const bool playSound = !silent;
        logLine(lcEngine, QStringLiteral("Silent Mode enabled: %1, Should play camera sound: %2")
                              .arg(formatLogValue(QVariant(silent)), formatLogValue(QVariant(playSound))));

        const bool sameSession = m_session && m_session->serial == session.serial;
        // At stop the ledger is idle already: the total it gave is the session's.
        const std::chrono::milliseconds trackedAtCapture = sameSession && isTimerRunning() ? m_ledger->tracked() : m_stopTotal;
        const SessionLedger::Interval interval = m_ledger->takeInterval();
        ScreenshotUpload upload;
        upload.taskId = session.taskId;
        upload.timesheetId = sameSession ? m_session->timesheetId.value_or(0) : 0;
        // Tracked minutes, not wall minutes since the start: the server credits the session by them.
        upload.totalSpentMins = std::chrono::duration_cast<std::chrono::minutes>(trackedAtCapture).count();
        upload.timeCaptured = qint64(std::floor(Clock::currentMSecsSinceEpoch() / 1000.0));
        upload.keystrokeCount = activity.counts.keystrokes;
        upload.mouseClickCount = activity.counts.clicks;
        upload.mouseMovementPixels = activity.counts.movement;
        upload.activeApp = knownOrUnknown(activity.activeApp);
        upload.activeWindowTitle = knownOrUnknown(activity.activeWindow);
        upload.idleTimeSeconds = interval.idleSeconds;
        upload.activeTimeSeconds = interval.activeSeconds;
        upload.description = session.firstCapturePending ? QStringLiteral("Timer started") : QStringLiteral("Activity tracked");
        upload.sessionStartedAt = session.startedAtSecs;

        ScreenshotQueueService *queue = ScreenshotQueueService::instance();
        co_await queue->queueScreenshot(upload, captureMode, playSound, session.firstCapturePending, finalCapture);
        logLine(lcEngine, QStringLiteral("Screenshot queued successfully (queue length: %1)").arg(queue->queueLength()));
        if (m_session && m_session->serial == session.serial)
            m_session->firstCapturePending = false;
        emit captureQueued(upload, captureMode);
    } catch (const std::exception &e) {
        logLine(lcEngine, QStringLiteral("Error queueing screenshot: ") + QString::fromUtf8(e.what()));
        m_ledger->takeInterval();
    }
    logLine(lcEngine, QStringLiteral("Idle/active counters reset for next interval"));
}

// ---- QML and notifications ------------------------------------------------------------------

QCoro::Task<> TrackingEngine::showNotification(QString title, QString body, std::optional<QString> subtitle)
{
    co_await m_notifications->show(std::move(title), std::move(body), std::move(subtitle));
}

QCoro::Task<ServerSettingsCache::Fetch> TrackingEngine::refreshSettings()
{
    co_return co_await m_settings->fetch(true);
}

QCoro::Task<> TrackingEngine::testNotification()
{
    logLine(lcEngine, QStringLiteral("Testing notification..."));
    co_await m_notifications->show(tr("Test Notification"), tr("This is a test notification from Quorvel"),
                                   tr("If you see this, notifications are working!"));
}

void TrackingEngine::requestStartTimer(qint64 taskId, qint64 projectId, const QString &projectName, const QString &taskName)
{
    const auto orNone = [](const QString &s) { return s.isEmpty() ? std::nullopt : std::optional<QString>(s); };
    QCoro::connect(startTimer(taskId, projectId, orNone(projectName), orNone(taskName)), this, [] {});
}

void TrackingEngine::requestStopTimer()
{
    QCoro::connect(stopTimer(), this, [] {});
}

void TrackingEngine::requestResumeTimer()
{
    QCoro::connect(resumeTimer(), this, [] {});
}

void TrackingEngine::requestTestNotification()
{
    QCoro::connect(testNotification(), this, [] {});
}
