#include "services/idle_watch.h"

#include "common/clock.h"
#include "services/hybrid_activity_tracker.h"

IdleWatch::IdleWatch(HybridActivityTracker *tracker, QObject *parent)
    : QObject(parent), m_tracker(tracker), m_timer(new ClockTimer(this))
{
    m_timer->setInterval(std::chrono::seconds(1));
    connect(m_timer, &ClockTimer::timeout, this, &IdleWatch::check);
}

void IdleWatch::start()
{
    noteInput();
    m_timer->start();
}

void IdleWatch::stop()
{
    m_timer->stop();
}

void IdleWatch::noteInput()
{
    m_lastInputMs = Clock::monotonicMs();
}

qint64 IdleWatch::idleSeconds() const
{
    return (Clock::monotonicMs() - m_lastInputMs) / 1000;
}

void IdleWatch::check()
{
    const qint64 now = Clock::monotonicMs();
    if (m_tracker->isUsingNative()) {
        // Counts since the last capture: any input since then counts as input now.
        const ActivityCounts counts = m_tracker->getActivityData();
        if (counts.keystrokes > 0 || counts.clicks > 0 || counts.movement > 0)
            m_lastInputMs = now;
    }
    emit secondCounted((now - m_lastInputMs) / 1000 <= 60, (now - m_lastInputMs) / 1000);
}
