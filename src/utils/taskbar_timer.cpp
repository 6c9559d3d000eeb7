/*
 * Drives the dock entry from the tracking engine's state. Engine signals and a five-second tick
 * both call update, which either clears the entry or publishes the interval progress and the
 * kept-upload count again. The interval start is reset on each change of the running state and on
 * each queued capture, so intervalProgress measures the time since the latest of these. The tick
 * runs only while the entry is wanted and the session is not paused.
 */
#include "utils/taskbar_timer.h"

#include "common/clock.h"
#include "services/offline_uploads.h"
#include "services/server_settings_cache.h"
#include "services/tracking_engine.h"
#include "utils/taskbar_manager.h"
#include "utils/user_preferences.h"

using namespace std::chrono_literals;

TaskbarTimer::TaskbarTimer(TrackingEngine *engine, QObject *parent)
    : QObject(parent)
    , m_engine(engine)
    , m_tick(new ClockTimer(this))
{
    // A bar a dock draws a few hundred pixels wide moves visibly every few seconds; more often
    // only wakes the dock.
    m_tick->setInterval(5s);
    connect(m_tick, &ClockTimer::timeout, this, &TaskbarTimer::update);
    connect(engine, &TrackingEngine::isTimerRunningChanged, this, [this] {
        // This also fires when the session stops; update then clears the entry, so the new start
        // value is unused until the next start.
        m_intervalStartMs = Clock::monotonicMs();
        update();
    });
    connect(engine, &TrackingEngine::isTimerPausedChanged, this, &TaskbarTimer::update);
    connect(engine, &TrackingEngine::captureQueued, this, [this] {
        m_intervalStartMs = Clock::monotonicMs();
        update();
    });
}

std::optional<double> TaskbarTimer::intervalProgress() const
{
    if (!m_engine->isTimerRunning() || m_engine->isTimerPaused())
        return std::nullopt;
    // With a 10-minute interval this is 600000 ms; 150000 ms after the last capture the bar shows
    // 0.25. Time past the interval is clamped to 1 by qBound.
    const double intervalMs = m_engine->settingsCache().intervalMinutes() * 60'000.0;
    if (intervalMs <= 0)
        return std::nullopt;
    return qBound(0.0, double(Clock::monotonicMs() - m_intervalStartMs) / intervalMs, 1.0);
}

void TaskbarTimer::update()
{
    // The preference is read on every call. Once the entry is unwanted the tick stops, so turning
    // the preference back on takes effect at the next engine signal.
    const bool wanted = m_engine->isTimerRunning() && UserPreferences::readBool(QStringLiteral("show_timer_in_taskbar"), true);
    if (!wanted) {
        m_tick->stop();
        // The entry is cleared only if it was shown, so repeated calls while nothing is shown send
        // no signal to the dock. The returned task runs on its own, tied to this object.
        if (m_shown)
            QCoro::connect(TaskbarManager::clearTaskbarProgress(), this, [] {});
        m_shown = false;
        return;
    }
    TaskbarManager::showSession(intervalProgress(), m_engine->offlineUploads().count());
    m_shown = true;
    // While paused, intervalProgress is none, so the bar hides but the count stays. Resuming
    // arrives as isTimerPausedChanged, which restarts the tick.
    if (m_engine->isTimerPaused())
        m_tick->stop();
    else if (!m_tick->isActive())
        m_tick->start();
}
