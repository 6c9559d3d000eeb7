#include "services/capture_scheduler.h"

#include "common/clock.h"
#include "common/json_text.h"
#include "common/log.h"

#include <QRandomGenerator>

#include <cmath>

using namespace std::chrono_literals;

namespace {

QString nowText()
{
    return formatLogValue(QVariant(Clock::now()));
}

QString minutesText(double minutes)
{
    return formatLogValue(QVariant(minutes));
}

} // namespace

int CaptureScheduler::periodSeconds(double intervalMinutes)
{
    return int(std::round(intervalMinutes * 60.0));
}

void CaptureScheduler::start(bool random, double intervalMinutes)
{
    logLine(lcEngine, QStringLiteral("Using screenshot interval: %1 minutes").arg(minutesText(intervalMinutes)));
    if (random) {
        logLine(lcEngine, QStringLiteral("Random screenshot timing enabled (3-10 minutes)"));
        scheduleRandom();
    } else {
        const int seconds = periodSeconds(intervalMinutes);
        logLine(lcEngine, QStringLiteral("Fixed screenshot interval in seconds: %1").arg(seconds));
        startFixed(seconds, false);
    }
    ClockTimer::singleShot(10s, this, [this] {
        logLine(lcEngine, QStringLiteral("Initial screenshot timer fired at: ") + nowText());
        emit captureDue();
    });
}

void CaptureScheduler::reschedule(bool random, double intervalMinutes)
{
    if (!m_timer)
        return;
    logLine(lcEngine, QStringLiteral("Updating running timer with new settings"));
    cancel();
    if (random) {
        logLine(lcEngine, QStringLiteral("Switching to random screenshot timing (3-10 minutes)"));
        scheduleRandom();
        return;
    }
    logLine(lcEngine, QStringLiteral("Using fixed interval: %1 minutes").arg(minutesText(intervalMinutes)));
    const int seconds = periodSeconds(intervalMinutes);
    logLine(lcEngine, QStringLiteral("New interval in seconds: %1").arg(seconds));
    startFixed(seconds, true);
}

bool CaptureScheduler::isScheduled() const
{
    return !m_timer.isNull();
}

void CaptureScheduler::stop()
{
    cancel();
}

void CaptureScheduler::cancel()
{
    if (!m_timer)
        return;
    m_timer->stop();
    // Later, not now: the timer may be the one whose timeout is running.
    m_timer->deleteLater();
    m_timer = nullptr;
}

void CaptureScheduler::startFixed(int seconds, bool updated)
{
    cancel();
    m_timer = new ClockTimer(this);
    m_timer->setInterval(std::chrono::seconds(std::max(seconds, 1)));
    connect(m_timer, &ClockTimer::timeout, this, [this, updated] {
        logLine(lcEngine, (updated ? QStringLiteral("Updated periodic timer fired at: ")
                                   : QStringLiteral("Periodic timer fired at: "))
                              + nowText());
        emit captureDue();
    });
    m_timer->start();
}

void CaptureScheduler::scheduleRandom()
{
    const double minutes = 3.0 + 7.0 * QRandomGenerator::global()->generateDouble();
    const int seconds = int(std::round(60.0 * minutes));
    logLine(lcEngine, QStringLiteral("Next screenshot scheduled in %1 minutes (%2 seconds)").arg(minutes, 0, 'f', 2).arg(seconds));
    cancel();
    m_timer = new ClockTimer(this);
    m_timer->setSingleShot(true);
    m_timer->setInterval(std::chrono::seconds(seconds));
    connect(m_timer, &ClockTimer::timeout, this, [this] {
        logLine(lcEngine, QStringLiteral("Random screenshot timer fired at: ") + nowText());
        emit captureDue();
        // A stop while the capture started keeps the chain ended.
        if (m_timer)
            scheduleRandom();
    });
    m_timer->start();
}
