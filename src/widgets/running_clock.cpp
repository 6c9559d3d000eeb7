/*
 * Presents the engine's elapsed time as whole seconds and as clock text. followEngine starts or
 * stops the one-second ticker from the active flag and the engine's running and paused state.
 * refresh reads the elapsed time again and emits textChanged only when the whole-second value
 * moves; the text and seconds properties share that signal.
 */
#include "widgets/running_clock.h"

#include "common/clock.h"
#include "services/tracking_engine.h"

RunningClock::RunningClock(QObject *parent) : QObject(parent), m_ticker(new ClockTimer(this))
{
    m_ticker->setInterval(std::chrono::seconds(1));
    connect(m_ticker, &ClockTimer::timeout, this, &RunningClock::refresh);
    TrackingEngine *engine = TrackingEngine::instance();
    connect(engine, &TrackingEngine::isTimerRunningChanged, this, &RunningClock::followEngine);
    connect(engine, &TrackingEngine::isTimerPausedChanged, this, &RunningClock::followEngine);
    // Reads the time once at construction, so even an inactive clock starts with the engine's
    // value.
    followEngine();
}

void RunningClock::setActive(bool active)
{
    if (m_active == active)
        return;
    m_active = active;
    emit activeChanged();
    followEngine();
}

QString RunningClock::text() const
{
    return TrackingEngine::clockText(std::chrono::seconds(m_seconds));
}

bool RunningClock::isTicking() const
{
    return m_ticker->isActive();
}

void RunningClock::followEngine()
{
    const TrackingEngine *engine = TrackingEngine::instance();
    if (m_active && engine->isTimerRunning() && !engine->isTimerPaused()) {
        if (!m_ticker->isActive())
            m_ticker->start();
    } else {
        m_ticker->stop();
    }
    // Refreshing also after stopping makes a paused or stopped clock show the engine's latest
    // value at once.
    refresh();
}

void RunningClock::refresh()
{
    const qint64 seconds = std::chrono::duration_cast<std::chrono::seconds>(TrackingEngine::instance()->elapsedTime()).count();
    // Reads of 309.2 s and 309.9 s both give 309, so only the first of them emits.
    if (seconds == m_seconds)
        return;
    m_seconds = seconds;
    emit textChanged();
}
