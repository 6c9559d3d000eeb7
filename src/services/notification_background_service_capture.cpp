// Screenshot schedule, the capture trigger and idle detection.
#include "services/notification_background_service.h"

#include "common/clock.h"
#include "services/hybrid_activity_tracker.h"
#include "common/json_text.h"
#include "common/log.h"
#include "services/native_activity_tracker.h"
#include "services/screenshot_queue_service.h"
#include "utils/user_preferences.h"

#include <QRandomGenerator>

#include <cmath>

using namespace std::chrono_literals;

namespace {

QString nowText()
{
    return formatLogValue(QVariant(Clock::now()));
}

// The activity text for the upload: the tracker's when it sent one, `fallback` when it sent none,
// "Unknown" when it is empty or not a text.
QString activityText(const QVariantMap &data, const QString &key, const QString &fallback)
{
    const QVariant v = data.value(key);
    if (!v.isValid() || v.isNull())
        return fallback;
    if (v.typeId() != QMetaType::QString || v.toString().isEmpty())
        return QStringLiteral("Unknown");
    return v.toString();
}

} // namespace

bool NotificationBackgroundService::isSettingsNumber(const QVariant &v)
{
    switch (v.typeId()) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
        return true;
    case QMetaType::Double:
        return std::isfinite(v.toDouble());
    default:
        return false;
    }
}

void NotificationBackgroundService::cancelTimer(QPointer<ClockTimer> &timer)
{
    if (!timer)
        return;
    timer->stop();
    // Later, not now: the timer may be the one whose timeout is running.
    timer->deleteLater();
    timer = nullptr;
}

void NotificationBackgroundService::_startFixedSchedule(int seconds, bool updated)
{
    cancelTimer(screenshotTimer);
    screenshotTimer = new ClockTimer(this);
    screenshotTimer->setInterval(std::chrono::seconds(std::max(seconds, 1)));
    connect(screenshotTimer, &ClockTimer::timeout, this, [this, updated] {
        logLine(lcEngine, (updated ? QStringLiteral("Updated periodic timer fired at: ") : QStringLiteral("Periodic timer fired at: "))
                + nowText());
        _triggerCapture();
    });
    screenshotTimer->start();
}

void NotificationBackgroundService::_triggerCapture()
{
    QCoro::connect(_captureAndUploadScreenshot(), this, [] {});
}

void NotificationBackgroundService::_scheduleRandomScreenshot()
{
    if (!_isTimerRunning)
        return;
    const double r = QRandomGenerator::global()->generateDouble();
    const double minutes = 3.0 + 7.0 * r;
    const int seconds = int(std::round(60.0 * minutes));
    logLine(lcEngine, QStringLiteral("Next screenshot scheduled in %1 minutes (%2 seconds)").arg(minutes, 0, 'f', 2).arg(seconds));
    cancelTimer(screenshotTimer);
    screenshotTimer = new ClockTimer(this);
    screenshotTimer->setSingleShot(true);
    screenshotTimer->setInterval(std::chrono::seconds(seconds));
    connect(screenshotTimer, &ClockTimer::timeout, this, [this] {
        logLine(lcEngine, QStringLiteral("Random screenshot timer fired at: ") + nowText());
        _triggerCapture();
        _scheduleRandomScreenshot();
    });
    screenshotTimer->start();
}

NotificationBackgroundService::IdleThreshold NotificationBackgroundService::_idleThreshold() const
{
    const IdleThreshold fallback{5.0, QStringLiteral("5")};
    if (!_serverSettings || !_serverSettings->contains(QStringLiteral("idle_threshold")))
        return fallback;
    const QVariant v = _serverSettings->value(QStringLiteral("idle_threshold"));
    if (!isSettingsNumber(v))
        return fallback; // logged once when the settings arrived
    return {v.toDouble(), formatLogValue(v)};
}

QCoro::Task<> NotificationBackgroundService::_captureAndUploadScreenshot(bool finalCapture)
{
    if ((!_isTimerRunning && !finalCapture) || !_currentTaskId)
        co_return;
    const IdleThreshold threshold = _idleThreshold();
    if (threshold.minutes > 0 && _isTimerPaused) {
        logLine(lcEngine, QStringLiteral("Skipping screenshot - user is idle (idle threshold: %1 minutes)").arg(threshold.text));
        co_return;
    }
    const QDateTime now = Clock::now();
    if (lastCaptureTime) {
        const qint64 since = lastCaptureTime->secsTo(now);
        // A last capture "in the future" means the system clock was set back: not too soon.
        if (since >= 0 && since < 3) {
            logLine(lcEngine, QStringLiteral("Skipping screenshot - too soon since last capture (%1s ago)").arg(since));
            co_return;
        }
    }
    lastCaptureTime = now;

    // What the request is for, fixed now: the session may stop or change while this waits.
    const qint64 taskId = *_currentTaskId;
    const std::optional<QDateTime> sessionStart = sessionStartTime;
    const bool isFirst = isFirstScreenshot;
    try {
        // Only a text names a mode; anything else from the server means the combined image.
        QString captureMode = QStringLiteral("all");
        const QVariant mode = _serverSettings ? _serverSettings->value(QStringLiteral("capture_mode")) : QVariant();
        if (mode.typeId() == QMetaType::QString)
            captureMode = mode.toString();
        logLine(lcEngine, QStringLiteral("Capture mode: ") + captureMode);
        logLine(lcEngine, QStringLiteral("Queueing screenshot at: ") + formatLogValue(QVariant(now)));

        const QVariantMap activity = co_await activityTracker->getAndResetActivityData();
        // A host may send counts as texts or reals; the upload takes integers only.
        const qint64 keystrokes = NativeActivityTracker::_toInt(activity.value(QStringLiteral("keystrokes")));
        const qint64 clicks = NativeActivityTracker::_toInt(activity.value(QStringLiteral("clicks")));
        const qint64 movement = NativeActivityTracker::_toInt(activity.value(QStringLiteral("movement")));
        logLine(lcEngine, QStringLiteral("Activity data: K:%1 C:%2 M:%3")
                    .arg(formatLogValue(activity.value(QStringLiteral("keystrokes"))),
                         formatLogValue(activity.value(QStringLiteral("clicks"))),
                         formatLogValue(activity.value(QStringLiteral("movement")))));

        const bool silent = co_await UserPreferences::soundEnabled();
        const bool playSound = !silent;
        logLine(lcEngine, QStringLiteral("Silent Mode enabled: %1, Should play camera sound: %2")
                    .arg(formatLogValue(QVariant(silent)), formatLogValue(QVariant(playSound))));

        const QDateTime stamp = Clock::now();
        const qint64 spentMins = sessionStart ? sessionStart->secsTo(stamp) / 60 : 0;
        QVariantMap data;
        data.insert(QStringLiteral("task_id"), taskId);
        data.insert(QStringLiteral("timesheet_id"), _currentTaskId == taskId ? _currentTimesheetId.value_or(0) : 0);
        data.insert(QStringLiteral("total_spent_mins"), spentMins);
        data.insert(QStringLiteral("time_captured"), qint64(std::floor(stamp.toMSecsSinceEpoch() / 1000.0)));
        data.insert(QStringLiteral("keystroke_count"), keystrokes);
        data.insert(QStringLiteral("mouseclick_count"), clicks);
        data.insert(QStringLiteral("mouse_movement_pixels"), movement);
        data.insert(QStringLiteral("active_app"), activityText(activity, QStringLiteral("activeApp"), QStringLiteral("Quorvel")));
        data.insert(QStringLiteral("active_window_title"),
                    activityText(activity, QStringLiteral("activeWindow"), QStringLiteral("Quorvel Desktop App")));
        data.insert(QStringLiteral("active_url"), QVariant::fromValue(nullptr));
        data.insert(QStringLiteral("idle_time_seconds"), idleTimeSeconds);
        data.insert(QStringLiteral("active_time_seconds"), activeTimeSeconds);
        data.insert(QStringLiteral("description"), isFirst ? QStringLiteral("Timer started") : QStringLiteral("Activity tracked"));
        data.insert(QStringLiteral("is_first"), isFirst);

        ScreenshotQueueService *queue = ScreenshotQueueService::instance();
        co_await queue->queueScreenshot(data, captureMode, playSound);
        logLine(lcEngine, QStringLiteral("Screenshot queued successfully (queue length: %1)").arg(queue->queueLength()));
        if (isFirstScreenshot && sessionStartTime == sessionStart)
            isFirstScreenshot = false;
    } catch (const std::exception &e) {
        logLine(lcEngine, QStringLiteral("Error queueing screenshot: ") + QString::fromUtf8(e.what()));
    }
    idleTimeSeconds = 0;
    activeTimeSeconds = 0;
    logLine(lcEngine, QStringLiteral("Idle/active counters reset for next interval"));
}

void NotificationBackgroundService::_onCaptureUnavailable(const QString &error)
{
    // Every screenshot of the session fails the same way; one notice is enough.
    if (_captureUnavailableShown)
        return;
    _captureUnavailableShown = true;
    const QString body = QStringLiteral("Screenshots are not possible in this session: ") + error;
    logLine(lcEngine, body);
    QCoro::connect(showNotification(QStringLiteral("Screenshots Unavailable"), body), this, [] {});
}

QCoro::Task<> NotificationBackgroundService::_captureFinalScreenshot()
{
    if (!_currentTaskId || !sessionStartTime)
        co_return;
    if (lastCaptureTime) {
        const qint64 since = lastCaptureTime->secsTo(Clock::now());
        if (since >= 0 && since < 3)
            co_return;
    }
    logLine(lcEngine, QStringLiteral("Final screenshot of the session"));
    co_await _captureAndUploadScreenshot(true);
}

QCoro::Task<> NotificationBackgroundService::_checkActivity()
{
    const QDateTime now = Clock::now();
    if (activityTracker->isUsingNative()) {
        const QVariantMap counts = co_await activityTracker->getActivityData();
        if (!_isTimerRunning)
            co_return;
        bool any = false;
        for (const char *key : {"keystrokes", "clicks", "movement"})
            any = any || NativeActivityTracker::_toInt(counts.value(QLatin1String(key))) > 0;
        if (any)
            lastActivityTime = now;
    }
    const qint64 idleSeconds = lastActivityTime.secsTo(now);
    if (idleSeconds <= 60) {
        ++activeTimeSeconds;
        if (_isTimerPaused)
            logLine(lcEngine, QStringLiteral("Activity detected but timer still paused - manual resume required"));
        co_return;
    }
    ++idleTimeSeconds;
    const IdleThreshold threshold = _idleThreshold();
    if (threshold.minutes > 0 && !_isTimerPaused && double(idleSeconds / 60) >= threshold.minutes) {
        _setPaused(true);
        logLine(lcEngine, QStringLiteral("User idle threshold reached (%1 minutes) - pausing screenshots").arg(threshold.text));
        _pauseTimer();
        _startNotification(QStringLiteral("Timer Paused - Idle"),
                           QStringLiteral("Timer paused due to %1 minutes of inactivity").arg(threshold.text),
                           QStringLiteral("Click \"Resume Timer\" in the app to continue"));
    }
}
