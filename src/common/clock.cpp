/*
 * Provides the program's clock and timers, with a process-wide virtual mode for tests. Every Clock
 * function and every ClockTimer shares one VirtualState. In real mode, Clock reads the system
 * clocks and each ClockTimer forwards its own lazily created QTimer. In virtual mode, a started
 * ClockTimer records a due time and sequence number in the shared list; only Clock::advance fires
 * it, in order of due time and then sequence, and lets pending events run after each firing.
 * Switch modes before starting timers: a running timer keeps the mode it started in.
 */
#include "common/clock.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QCoro/QCoroSignal>

#include <algorithm>
#include <memory>
#include <vector>

namespace {

// timers holds exactly the active virtual timers: start() adds, and stop(), a single-shot firing
// and the destructor remove.
struct VirtualState
{
    bool enabled = false;
    qint64 nowMs = 0;
    qint64 monotonicMs = 0; // moves only with advance(), never back
    // Grows with each virtual start and repeat, breaking ties between timers due at the same
    // millisecond.
    quint64 nextSeq = 0;
    std::vector<ClockTimer *> timers;
};

// A function-local static is built on first use, so timers in other statics can use it safely.
VirtualState &state()
{
    static VirtualState s;
    return s;
}

// Removes every entry for the timer and does nothing when it is absent, so stop() and the
// destructor can both call it.
void unregisterTimer(ClockTimer *t)
{
    auto &timers = state().timers;
    timers.erase(std::remove(timers.begin(), timers.end(), t), timers.end());
}

// Three passes let events posted while handling the previous pass run too; a longer chain of
// postings can remain pending.
void drainEvents()
{
    for (int i = 0; i < 3; ++i)
        QCoreApplication::processEvents(QEventLoop::AllEvents);
}

} // namespace

QDateTime Clock::now()
{
    if (state().enabled)
        return QDateTime::fromMSecsSinceEpoch(state().nowMs);
    return QDateTime::currentDateTime();
}

qint64 Clock::currentMSecsSinceEpoch()
{
    return state().enabled ? state().nowMs : QDateTime::currentMSecsSinceEpoch();
}

// In real mode the count starts at the first real-mode call, not at process start; virtual and
// real values are unrelated.
qint64 Clock::monotonicMs()
{
    if (state().enabled)
        return state().monotonicMs;
    static const QElapsedTimer sinceStart = [] {
        QElapsedTimer t;
        t.start();
        return t;
    }();
    return sinceStart.elapsed();
}

QCoro::Task<> Clock::sleepFor(std::chrono::milliseconds duration)
{
    // Deleted later: the coroutine resumes inside the timer's own timeout emission.
    std::unique_ptr<ClockTimer, void (*)(ClockTimer *)> timer(new ClockTimer, [](ClockTimer *t) {
        t->stop();
        t->deleteLater();
    });
    timer->setSingleShot(true);
    timer->start(duration);
    co_await qCoro(timer.get(), &ClockTimer::timeout);
}

// Neither monotonicMs nor the timer list is reset, so virtual monotonic time continues from its
// last value.
void Clock::useVirtualTime(const QDateTime &start)
{
    state().enabled = true;
    state().nowMs = start.toMSecsSinceEpoch();
}

void Clock::useRealTime()
{
    state().enabled = false;
}

bool Clock::isVirtual()
{
    return state().enabled;
}

// Each pass rescans the list, so timers started by a handler that fall due by the target also fire
// in this call. Example: a repeating 30 ms timer and advance(100ms) fire at +30, +60 and +90, then
// time stops at +100.
void Clock::advance(std::chrono::milliseconds duration)
{
    auto &s = state();
    const qint64 target = s.nowMs + duration.count();
    for (;;) {
        ClockTimer *next = nullptr;
        for (ClockTimer *t : s.timers) {
            if (t->m_virtualDue > target)
                continue;
            if (!next || t->m_virtualDue < next->m_virtualDue
                || (t->m_virtualDue == next->m_virtualDue && t->m_virtualSeq < next->m_virtualSeq))
                next = t;
        }
        if (!next)
            break;
        // Time only moves forward; a timer due at or before now fires without moving it.
        if (next->m_virtualDue > s.nowMs) {
            s.monotonicMs += next->m_virtualDue - s.nowMs;
            s.nowMs = next->m_virtualDue;
        }
        next->fireVirtual();
        drainEvents();
    }
    // Whether or not any timer fired, both clocks end at the target, and monotonicMs moves by the
    // same amount as nowMs.
    s.monotonicMs += target - s.nowMs;
    s.nowMs = target;
    drainEvents();
}

// Example: a timer due 200 ms from now is still due 200 ms after the new now, even after a jump of
// an hour; monotonicMs does not move.
void Clock::jumpWallClock(std::chrono::milliseconds duration)
{
    // Timers are due in wall milliseconds here: they move with it, so none fires early.
    for (ClockTimer *t : state().timers)
        t->m_virtualDue += duration.count();
    state().nowMs += duration.count();
}

ClockTimer::ClockTimer(QObject *parent) : QObject(parent) {}

ClockTimer::~ClockTimer()
{
    unregisterTimer(this);
}

bool ClockTimer::isActive() const
{
    return m_virtualActive || (m_realTimer && m_realTimer->isActive());
}

void ClockTimer::start(std::chrono::milliseconds interval)
{
    m_interval = interval;
    start();
}

void ClockTimer::start()
{
    // Stopping first resets the due time on restart and keeps a timer from being registered twice.
    stop();
    if (state().enabled) {
        m_virtualActive = true;
        m_virtualDue = state().nowMs + m_interval.count();
        m_virtualSeq = state().nextSeq++;
        state().timers.push_back(this);
        return;
    }
    if (!m_realTimer) {
        // Created once and owned by this object; later starts reuse it.
        m_realTimer = new QTimer(this);
        m_realTimer->setTimerType(Qt::PreciseTimer);
        connect(m_realTimer, &QTimer::timeout, this, &ClockTimer::timeout);
    }
    // Applied on every start, because setSingleShot only stores the flag.
    m_realTimer->setSingleShot(m_singleShot);
    m_realTimer->start(m_interval);
}

void ClockTimer::stop()
{
    if (m_realTimer)
        m_realTimer->stop();
    if (m_virtualActive) {
        m_virtualActive = false;
        unregisterTimer(this);
    }
}

void ClockTimer::fireVirtual()
{
    // A single-shot timer is unregistered before emitting, so its handler can restart it. A
    // repeating one is rescheduled first, and its fresh sequence number puts it behind timers
    // already due at the same millisecond.
    if (m_singleShot) {
        m_virtualActive = false;
        unregisterTimer(this);
    } else {
        // A zero interval would fire forever within one advance(); step at least 1 ms.
        m_virtualDue += std::max<qint64>(1, m_interval.count());
        m_virtualSeq = state().nextSeq++;
    }
    emit timeout();
}

void ClockTimer::singleShot(std::chrono::milliseconds duration, QObject *context, std::function<void()> fn)
{
    // Parenting to context means destroying the context deletes the timer, and the destructor
    // unregisters it, so fn never runs.
    auto *timer = new ClockTimer(context);
    timer->setSingleShot(true);
    QObject::connect(timer, &ClockTimer::timeout, context, [timer, fn = std::move(fn)]() {
        timer->deleteLater();
        fn();
    });
    timer->start(duration);
}
