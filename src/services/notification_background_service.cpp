// Engine object, start-up, window events and the timer session.
#include "services/notification_background_service.h"

#include "services/api_service.h"
#include "common/clock.h"
#include "platform/desktop_notifier.h"
#include "services/hybrid_activity_tracker.h"
#include "common/json_text.h"
#include "common/log.h"
#include "services/screenshot_queue_service.h"
#include "services/screenshot_upload.h"
#include "utils/taskbar_manager.h"
#include "utils/user_preferences.h"
#include "platform/window_manager.h"

#include <QQmlEngine>

using namespace std::chrono_literals;

namespace {

std::chrono::milliseconds between(const QDateTime &from, const QDateTime &to)
{
    return std::chrono::milliseconds(from.msecsTo(to));
}

} // namespace

NotificationBackgroundService *NotificationBackgroundService::instance()
{
    static NotificationBackgroundService *engine = new NotificationBackgroundService;
    return engine;
}

NotificationBackgroundService *NotificationBackgroundService::create(QQmlEngine *, QJSEngine *)
{
    NotificationBackgroundService *engine = instance();
    QQmlEngine::setObjectOwnership(engine, QQmlEngine::CppOwnership);
    return engine;
}

NotificationBackgroundService::NotificationBackgroundService()
    : notifier(&DesktopNotifier::instance()),
      lastActivityTime(Clock::now()),
      activityTracker(HybridActivityTracker::instance())
{
}

QString NotificationBackgroundService::clockText(std::chrono::milliseconds duration)
{
    const qint64 total = std::max<qint64>(0, std::chrono::duration_cast<std::chrono::seconds>(duration).count());
    const auto two = [](qint64 v) { return QString::number(v).rightJustified(2, QLatin1Char('0')); };
    return two(total / 3600) + QLatin1Char(':') + two(total / 60 % 60) + QLatin1Char(':') + two(total % 60);
}

QVariant NotificationBackgroundService::currentTaskIdValue() const
{
    return _currentTaskId ? QVariant(*_currentTaskId) : QVariant();
}

QVariant NotificationBackgroundService::currentProjectIdValue() const
{
    return _currentProjectId ? QVariant(*_currentProjectId) : QVariant();
}

QVariant NotificationBackgroundService::currentTaskNameValue() const
{
    return _currentTaskName ? QVariant(*_currentTaskName) : QVariant();
}

QVariant NotificationBackgroundService::currentProjectNameValue() const
{
    return _currentProjectName ? QVariant(*_currentProjectName) : QVariant();
}

QVariant NotificationBackgroundService::currentTimesheetIdValue() const
{
    return _currentTimesheetId ? QVariant(*_currentTimesheetId) : QVariant();
}

// ---- start-up and window events -------------------------------------------------------------

QCoro::Task<> NotificationBackgroundService::initialize()
{
    if (_initialized)
        co_return;
    _initialized = true;

    WindowManager &window = WindowManager::instance();
    window.ensureInitialized();
    connect(&window, &WindowManager::closeRequested, this, [this] { QCoro::connect(onWindowClose(), this, [] {}); });
    connect(&window, &WindowManager::minimized, this, [this] { onWindowMinimize(); });
    window.setIcon(WindowManager::assetPath(QStringLiteral("assets/images/quorvel_icon.png")));
    window.setTitle(QStringLiteral("Quorvel"));
    window.setPreventClose(true);

    co_await _initializeNotifications();

    ScreenshotQueueService *queue = ScreenshotQueueService::instance();
    queue->initialize();
    connect(queue, &ScreenshotQueueService::timesheetCreated, this, &NotificationBackgroundService::_onTimesheetCreated,
            Qt::UniqueConnection);
    connect(queue, &ScreenshotQueueService::uploadFailed, this, [this](const ScreenshotUpload &upload) {
        _onUploadFailed(upload.toJson(ScreenshotUpload::Members::Stored).toObject());
    });
    connect(queue, &ScreenshotQueueService::uploadSucceeded, this, [this] {
        if (!_offlineQueue.isEmpty())
            _startSync();
    });
    connect(queue, &ScreenshotQueueService::captureUnavailable, this,
            &NotificationBackgroundService::_onCaptureUnavailable, Qt::UniqueConnection);

    co_await _fetchSettingsFromServer();

    auto *settingsCheck = new ClockTimer(this);
    settingsCheck->setInterval(1800s);
    connect(settingsCheck, &ClockTimer::timeout, this,
            [this] { QCoro::connect(_checkForSettingsUpdate(), this, [] {}); });
    settingsCheck->start();

    ConnectivityWatcher &connectivity = ConnectivityWatcher::instance();
    connect(&connectivity, &ConnectivityWatcher::connectivityChanged, this,
            [this](const QList<ConnectionKind> &kinds) { _onConnectivityChanged(kinds); });
    _isOnline = !connectivity.checkConnectivity().contains(ConnectionKind::none);

    co_await _loadOfflineQueue();
    if (_isOnline && !_offlineQueue.isEmpty())
        _startSync();
}

QCoro::Task<> NotificationBackgroundService::onWindowClose()
{
    const bool minimizeToTray = co_await UserPreferences::minimizeToTray();
    if (minimizeToTray || _isTimerRunning) {
        WindowManager::instance().minimize();
        logLine(lcEngine, _isTimerRunning ? QStringLiteral("Timer is running - minimizing window instead of closing")
                                : QStringLiteral("App minimized to system tray (preference enabled)"));
        co_return;
    }
    logLine(lcEngine, QStringLiteral("Closing app (minimize to tray disabled and no timer running)"));
    WindowManager::instance().destroy();
}

void NotificationBackgroundService::onWindowMinimize()
{
    if (_isTimerRunning)
        logLine(lcEngine, QStringLiteral("Window minimized but timer continues running"));
}

// ---- session --------------------------------------------------------------------------------

void NotificationBackgroundService::_setRunning(bool running)
{
    if (_isTimerRunning == running)
        return;
    _isTimerRunning = running;
    emit isTimerRunningChanged();
}

void NotificationBackgroundService::_setPaused(bool paused)
{
    if (_isTimerPaused == paused)
        return;
    _isTimerPaused = paused;
    emit isTimerPausedChanged();
}

std::chrono::milliseconds NotificationBackgroundService::elapsedTime() const
{
    if (!_isTimerRunning || _isTimerPaused || !sessionStartTime)
        return storedElapsed;
    return between(*sessionStartTime, Clock::now()) - pausedDuration;
}

void NotificationBackgroundService::_refreshElapsed()
{
    if (sessionStartTime)
        storedElapsed = between(*sessionStartTime, Clock::now()) - pausedDuration;
    emit elapsedTimeChanged();
}

void NotificationBackgroundService::_startElapsedTicker()
{
    cancelTimer(elapsedTicker);
    elapsedTicker = new ClockTimer(this);
    elapsedTicker->setInterval(1s);
    connect(elapsedTicker, &ClockTimer::timeout, this, [this] { _refreshElapsed(); });
    elapsedTicker->start();
}

QCoro::Task<> NotificationBackgroundService::startTimer(qint64 taskId, qint64 projectId,
                                                        std::optional<QString> projectName,
                                                        std::optional<QString> taskName)
{
    const QDateTime now = Clock::now();
    _currentTaskId = taskId;
    _currentProjectId = projectId;
    _currentTaskName = taskName;
    _currentProjectName = projectName;
    sessionStartTime = now;
    lastActivityTime = now;
    storedElapsed = 0ms;
    pausedDuration = 0ms;
    idleTimeSeconds = activeTimeSeconds = 0;
    sessionKeystrokes = sessionMouseClicks = sessionMouseMovement = 0;
    isFirstScreenshot = true;
    _captureUnavailableShown = false;
    _setPaused(false);
    pauseStartTime.reset();
    _currentTimesheetId.reset();
    _sessions.append({taskId, now.toSecsSinceEpoch()});
    _setRunning(true);
    emit currentTaskChanged();
    emit currentTimesheetIdChanged();
    emit elapsedTimeChanged();

    co_await _fetchSettingsFromServer();
    // The session may have been stopped (and another started) while the settings were fetched.
    if (!_isTimerRunning || sessionStartTime != now)
        co_return;
    logLine(lcEngine, QStringLiteral("Using screenshot interval: %1 minutes").arg(formatLogValue(QVariant(_screenshotIntervalMinutes))));

    if (_serverSettings && isExactlyTrue(_serverSettings->value(QStringLiteral("is_random_screenshot")))) {
        logLine(lcEngine, QStringLiteral("Random screenshot timing enabled (3-10 minutes)"));
        _scheduleRandomScreenshot();
    } else {
        const int seconds = int(std::round(_screenshotIntervalMinutes * 60.0));
        logLine(lcEngine, QStringLiteral("Fixed screenshot interval in seconds: %1").arg(seconds));
        _startFixedSchedule(seconds, false);
    }

    ClockTimer::singleShot(10s, this, [this] {
        logLine(lcEngine, QStringLiteral("Initial screenshot timer fired at: ") + formatLogValue(QVariant(Clock::now())));
        QCoro::connect(_captureAndUploadScreenshot(), this, [] {});
    });

    activityTracker->onNotification = [this](const QString &title, const QString &body) {
        _startNotification(title, body);
    };
    const TrackingMode mode = co_await activityTracker->startTracking();
    logLine(lcEngine, QStringLiteral("Activity tracking started in %1 mode").arg(trackingModeName(mode)));
    if (!_isTimerRunning || sessionStartTime != now)
        co_return;

    activityCheckTimer = new ClockTimer(this);
    activityCheckTimer->setInterval(1s);
    connect(activityCheckTimer, &ClockTimer::timeout, this, [this] { QCoro::connect(_checkActivity(), this, [] {}); });
    activityCheckTimer->start();
    _startElapsedTicker();

    WindowManager::instance().setAlwaysOnTop(true);

    co_await _showNotification(QStringLiteral("Timer Started"),
                               QStringLiteral("Now tracking time for \"%1\"").arg(taskName.value_or(QStringLiteral("null"))),
                               projectName);
    logLine(lcEngine, QStringLiteral("Timer started successfully - waiting for first screenshot to create timesheet"));
}

void NotificationBackgroundService::_pauseTimer()
{
    if (!_isTimerRunning)
        return;
    cancelTimer(elapsedTicker);
    const QDateTime now = Clock::now();
    pauseStartTime = now;
    if (sessionStartTime)
        storedElapsed = between(*sessionStartTime, now) - pausedDuration;
    emit elapsedTimeChanged();
    logLine(lcEngine, QStringLiteral("Timer paused at: ") + clockText(storedElapsed));
}

QCoro::Task<> NotificationBackgroundService::resumeTimer()
{
    if (!_isTimerRunning || !_isTimerPaused)
        co_return;
    const QDateTime now = Clock::now();
    if (pauseStartTime) {
        const std::chrono::milliseconds pause = between(*pauseStartTime, now);
        pausedDuration += pause;
        logLine(lcEngine, QStringLiteral("Timer was paused for: ") + clockText(pause));
    }
    _setPaused(false);
    pauseStartTime.reset();
    lastActivityTime = now;
    _startElapsedTicker();
    emit elapsedTimeChanged();
    const QString frozen = clockText(storedElapsed);
    co_await _showNotification(QStringLiteral("Timer Resumed"), QStringLiteral("Timer resumed at ") + frozen,
                               QStringLiteral("Welcome back!"));
    logLine(lcEngine, QStringLiteral("Timer resumed - continuing from ") + frozen);
}

QCoro::Task<> NotificationBackgroundService::stopTimer()
{
    if (!_isTimerRunning)
        co_return;
    _setRunning(false);
    cancelTimer(screenshotTimer);
    cancelTimer(activityCheckTimer);
    cancelTimer(elapsedTicker);

    co_await _captureFinalScreenshot();
    co_await activityTracker->stopTracking();

    if (sessionStartTime)
        storedElapsed = between(*sessionStartTime, Clock::now());
    if (_currentTimesheetId)
        co_await ApiService::stopTimer();
    WindowManager::instance().setAlwaysOnTop(false);
    co_await TaskbarManager::clearTaskbarProgress();
    co_await _showNotification(QStringLiteral("Timer Stopped"),
                               QStringLiteral("Total time tracked: ") + clockText(storedElapsed),
                               _currentTaskName);

    // A new session may have started while this one was being stopped; it owns the fields now.
    if (_isTimerRunning)
        co_return;
    _currentTimesheetId.reset();
    _currentTaskId.reset();
    _currentProjectId.reset();
    _currentTaskName.reset();
    _currentProjectName.reset();
    sessionStartTime.reset();
    storedElapsed = 0ms;
    isFirstScreenshot = true;
    _setPaused(false);
    emit currentTaskChanged();
    emit currentTimesheetIdChanged();
    emit elapsedTimeChanged();
}

void NotificationBackgroundService::_onTimesheetCreated(qint64 timesheetId, qint64 taskId, qint64 timeCaptured)
{
    // Offline items of the same session wait for this id, whether or not the session still runs.
    if (const std::optional<qint64> start = _sessionStartFor(taskId, timeCaptured))
        _assignTimesheet(*start, taskId, timesheetId);
    // Only the running session takes the id: an upload of an earlier session reports its own.
    const bool sameSession = _isTimerRunning && _currentTaskId == taskId && sessionStartTime
                             && timeCaptured >= sessionStartTime->toSecsSinceEpoch();
    if (!sameSession || (_currentTimesheetId && *_currentTimesheetId != 0))
        return;
    _currentTimesheetId = timesheetId;
    emit currentTimesheetIdChanged();
    logLine(lcEngine, QStringLiteral("Updated timesheet ID from queue: %1").arg(timesheetId));
}

void NotificationBackgroundService::recordKeystroke()
{
    if (_isTimerPaused) {
        logLine(lcEngine, QStringLiteral("Keystroke ignored - timer is paused"));
        return;
    }
    activityTracker->recordKeystroke();
    ++sessionKeystrokes;
    lastActivityTime = Clock::now();
    logLine(lcEngine, QStringLiteral("NotificationBackgroundService: Keystroke recorded! Session total: %1").arg(sessionKeystrokes));
}

void NotificationBackgroundService::recordMouseClick()
{
    if (_isTimerPaused) {
        logLine(lcEngine, QStringLiteral("Mouse click ignored - timer is paused"));
        return;
    }
    activityTracker->recordMouseClick();
    ++sessionMouseClicks;
    lastActivityTime = Clock::now();
    logLine(lcEngine, QStringLiteral("NotificationBackgroundService: Mouse click recorded! Session total: %1").arg(sessionMouseClicks));
}

void NotificationBackgroundService::recordMouseMovement(qint64 pixels)
{
    if (_isTimerPaused) {
        logLine(lcEngine, QStringLiteral("Mouse movement ignored - timer is paused"));
        return;
    }
    activityTracker->recordMouseMovement(pixels);
    sessionMouseMovement += pixels;
    lastActivityTime = Clock::now();
}

void NotificationBackgroundService::requestStartTimer(qint64 taskId, qint64 projectId, const QString &projectName,
                                                      const QString &taskName)
{
    const auto orNone = [](const QString &s) { return s.isEmpty() ? std::nullopt : std::optional<QString>(s); };
    QCoro::connect(startTimer(taskId, projectId, orNone(projectName), orNone(taskName)), this, [] {});
}

void NotificationBackgroundService::requestStopTimer()
{
    QCoro::connect(stopTimer(), this, [] {});
}

void NotificationBackgroundService::requestResumeTimer()
{
    QCoro::connect(resumeTimer(), this, [] {});
}

void NotificationBackgroundService::requestTestNotification()
{
    QCoro::connect(testNotification(), this, [] {});
}
