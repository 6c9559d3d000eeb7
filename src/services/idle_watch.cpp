#include "services/idle_watch.h"

#include "common/clock.h"
#include "common/log.h"
#include "platform/idle/idle_source.h"
#include "platform/login_session_watch.h"
#include "services/hybrid_activity_tracker.h"

IdleWatch::IdleWatch(HybridActivityTracker *tracker, QObject *parent) : QObject(parent), m_timer(new ClockTimer(this))
{
    m_timer->setInterval(std::chrono::seconds(1));
    connect(m_timer, &ClockTimer::timeout, this, &IdleWatch::check);
    connect(tracker, &HybridActivityTracker::inputSeen, this, &IdleWatch::noteInput);
    LoginSessionWatch &session = LoginSessionWatch::instance();
    connect(&session, &LoginSessionWatch::preparingForSleep, this, &IdleWatch::goingToSleep);
    connect(&session, &LoginSessionWatch::lockedChanged, this, [this](bool locked) {
        if (locked)
            emit screenLocked();
    });
}

IdleWatch::~IdleWatch() = default;

void IdleWatch::watchDesktop()
{
    if (m_desktopIdle)
        return;
    m_desktopIdle = idleSourceForSession(QProcessEnvironment::systemEnvironment());
    if (!m_desktopIdle)
        return;
    connect(m_desktopIdle.get(), &IdleSource::ready, this, [this] {
        m_desktopIdleReady = true;
        logLine(lcEngine, QStringLiteral("Idle notices from the desktop: ") + m_desktopIdle->name());
    });
    connect(m_desktopIdle.get(), &IdleSource::unavailable, this, [this](const QString &reason) {
        m_desktopIdleReady = false;
        logLine(lcEngine, QStringLiteral("No idle notices from the desktop: ") + reason);
    });
    connect(m_desktopIdle.get(), &IdleSource::active, this, &IdleWatch::noteInput);
    m_desktopIdle->start(std::chrono::seconds(1));
}

void IdleWatch::start()
{
    watchDesktop();
    noteInput();
    m_inputSinceCheck = false;
    m_timer->start();
}

void IdleWatch::stop()
{
    m_timer->stop();
}

void IdleWatch::noteInput()
{
    m_lastInputMs = Clock::monotonicMs();
    m_inputSinceCheck = true;
}

qint64 IdleWatch::idleSeconds() const
{
    return (Clock::monotonicMs() - m_lastInputMs) / 1000;
}

void IdleWatch::check()
{
    if (m_desktopIdleReady && !m_desktopIdle->isIdle())
        noteInput();
    const bool active = std::exchange(m_inputSinceCheck, false);
    emit secondCounted(active, idleSeconds());
}
