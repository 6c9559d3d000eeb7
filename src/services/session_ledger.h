#pragma once

#include <QDateTime>
#include <QObject>

#include <chrono>
#include <optional>

// The one account of a session's time: its running and paused spans on the monotonic clock, and
// the active and idle seconds of the current screenshot interval. Every duration the worker sees
// or the server gets comes from here; wall time only stamps the start and the pause.
class SessionLedger : public QObject
{
    Q_OBJECT
public:
    enum class State { Idle, Running, Paused };

    using QObject::QObject;

    void start(); // a new session, running from now; the interval starts empty
    void pause(); // running -> paused
    // paused -> running; the length of the pause that ended (zero when not paused).
    std::chrono::milliseconds resume();
    // -> idle; the session's tracked total. tracked() is zero afterwards.
    std::chrono::milliseconds stop();

    State state() const { return m_state; }
    bool isActive() const { return m_state != State::Idle; } // running or paused
    bool isPaused() const { return m_state == State::Paused; }

    // Time running this session, frozen while paused, zero when idle.
    std::chrono::milliseconds tracked() const;
    // What stop() gave for the last session; known to listeners of its stateChanged.
    std::chrono::milliseconds stoppedTotal() const { return std::chrono::milliseconds(m_stoppedTotalMs); }
    QDateTime startedAt() const { return m_startedAt; }           // wall clock
    std::optional<QDateTime> pausedAt() const { return m_pausedAt; } // wall clock

    // The idle watch's one-second verdicts, summed per screenshot interval.
    struct Interval
    {
        qint64 activeSeconds = 0;
        qint64 idleSeconds = 0;
    };
    void countSecond(bool active);
    Interval interval() const { return m_interval; }
    Interval takeInterval(); // and start the next one

signals:
    void stateChanged();

private:
    void setState(State state);

    State m_state = State::Idle;
    qint64 m_runningSinceMs = 0;   // monotonic start of the current running span
    qint64 m_trackedBeforeMs = 0;  // running time of the spans that ended
    qint64 m_pausedSinceMs = 0;    // monotonic start of the current pause
    qint64 m_stoppedTotalMs = 0;   // tracked total of the last stopped session
    QDateTime m_startedAt;
    std::optional<QDateTime> m_pausedAt;
    Interval m_interval;
};
