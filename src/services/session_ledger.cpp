#include "services/session_ledger.h"

#include "common/clock.h"

using std::chrono::milliseconds;

void SessionLedger::setState(State state)
{
    if (m_state == state)
        return;
    m_state = state;
    emit stateChanged();
}

void SessionLedger::start()
{
    const qint64 now = Clock::monotonicMs();
    m_runningSinceMs = now;
    m_trackedBeforeMs = 0;
    m_startedAt = Clock::now();
    m_pausedAt.reset();
    m_interval = {};
    // A restart from running still tells listeners that a new session began.
    if (m_state == State::Running)
        emit stateChanged();
    setState(State::Running);
}

void SessionLedger::pause()
{
    if (m_state != State::Running)
        return;
    const qint64 now = Clock::monotonicMs();
    m_trackedBeforeMs += now - m_runningSinceMs;
    m_pausedSinceMs = now;
    m_pausedAt = Clock::now();
    setState(State::Paused);
}

milliseconds SessionLedger::resume()
{
    if (m_state != State::Paused)
        return milliseconds(0);
    const qint64 now = Clock::monotonicMs();
    const milliseconds pause(now - m_pausedSinceMs);
    m_runningSinceMs = now;
    m_pausedAt.reset();
    setState(State::Running);
    return pause;
}

milliseconds SessionLedger::stop()
{
    if (m_state == State::Idle)
        return milliseconds(0);
    const milliseconds total = tracked();
    m_stoppedTotalMs = total.count();
    m_trackedBeforeMs = 0;
    m_pausedAt.reset();
    setState(State::Idle);
    return total;
}

milliseconds SessionLedger::tracked() const
{
    switch (m_state) {
    case State::Idle:
        return milliseconds(0);
    case State::Paused:
        return milliseconds(m_trackedBeforeMs);
    case State::Running:
        break;
    }
    return milliseconds(m_trackedBeforeMs + Clock::monotonicMs() - m_runningSinceMs);
}

void SessionLedger::countSecond(bool active)
{
    if (active)
        ++m_interval.activeSeconds;
    else
        ++m_interval.idleSeconds;
}

SessionLedger::Interval SessionLedger::takeInterval()
{
    const Interval taken = m_interval;
    m_interval = {};
    return taken;
}
