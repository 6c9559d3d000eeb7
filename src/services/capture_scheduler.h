#pragma once

#include <QObject>
#include <QPointer>

class ClockTimer;

// When screenshots are due during a session: one 10 s after the start, then a fixed period or a
// chain of random 3-10 minute delays. It says so by captureDue() and takes none itself.
class CaptureScheduler : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;

    // At a session's start. The 10-second shot is not withdrawn by stop(): a stopped session's
    // shot may fire into the next session (the capture's spacing rule then decides).
    void start(bool random, double intervalMinutes);
    // New settings during a session: the schedule is rebuilt, counting from now.
    void reschedule(bool random, double intervalMinutes);
    void stop();
    bool isScheduled() const;

signals:
    void captureDue();

private:
    void startFixed(int seconds, bool updated);
    void scheduleRandom();
    void cancel();
    static int periodSeconds(double intervalMinutes);

    QPointer<ClockTimer> m_timer; // periodic, or the pending random one-shot
};
