/*
 * Shows the elapsed time of the notification background service in a task tile. The time is read
 * at construction and then once a second, but only while the service reports a running timer; the
 * ticker itself runs for the whole life of the badge.
 */
#include "widgets/running_timer_badge.h"

#include "common/clock.h"
#include "screens/display_format.h"
#include "services/notification_background_service.h"

namespace {
qint64 engineSeconds()
{
    return std::chrono::duration_cast<std::chrono::seconds>(NotificationBackgroundService::instance()->elapsedTime()).count();
}
} // namespace

RunningTimerBadge::RunningTimerBadge(QObject *parent)
    : QObject(parent), m_elapsedSeconds(engineSeconds()), m_ticker(new ClockTimer(this))
{
    m_ticker->setInterval(std::chrono::seconds(1));
    connect(m_ticker, &ClockTimer::timeout, this, &RunningTimerBadge::tick);
    m_ticker->start();
}

QString RunningTimerBadge::elapsedText() const
{
    return DisplayFormat::clock(m_elapsedSeconds);
}

void RunningTimerBadge::tick()
{
    // With no timer running, the last value stays on display and no signal is sent.
    if (!NotificationBackgroundService::instance()->isTimerRunning())
        return;
    m_elapsedSeconds = engineSeconds();
    // This is emitted on every running tick, even when the second has not changed.
    emit elapsedChanged();
}
