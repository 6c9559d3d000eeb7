#pragma once

#include <QDateTime>
#include <QObject>
#include <QPointer>
#include <QTimer>

#include <QCoro/QCoroTask>

#include <chrono>
#include <functional>

// The one source of "now" and of every timer in the program. Tests switch it to virtual time
// and move time forward with advance(), so minutes of timer behaviour run in milliseconds.
class Clock
{
public:
    static QDateTime now(); // local date and time
    static qint64 currentMSecsSinceEpoch();
    // Milliseconds on a clock that never goes back and does not run while the machine sleeps:
    // what durations are measured with. Wall time (now()) is only for timestamps.
    static qint64 monotonicMs();

    // Completes after the given duration of (real or virtual) time.
    static QCoro::Task<> sleepFor(std::chrono::milliseconds duration);

    // Tests only. Virtual time stands still until advance() moves it.
    static void useVirtualTime(const QDateTime &start = QDateTime::currentDateTime());
    static void useRealTime();
    static bool isVirtual();
    // Moves virtual time forward, firing every timer that falls due in time order (ties in the
    // order the timers were started) and letting posted events run after each one.
    static void advance(std::chrono::milliseconds duration);
    // Moves only the wall clock, as across a suspend (the monotonic clock stands still then) or
    // a clock set forward; no timer fires.
    static void jumpWallClock(std::chrono::milliseconds duration);
};

// A timer driven by Clock: a QTimer in real time, a scheduled entry in virtual time.
class ClockTimer : public QObject
{
    Q_OBJECT
public:
    explicit ClockTimer(QObject *parent = nullptr);
    ~ClockTimer() override;

    void setInterval(std::chrono::milliseconds interval) { m_interval = interval; }
    std::chrono::milliseconds interval() const { return m_interval; }
    void setSingleShot(bool singleShot) { m_singleShot = singleShot; }
    bool isSingleShot() const { return m_singleShot; }
    bool isActive() const;

    void start();
    void start(std::chrono::milliseconds interval);
    void stop();

    // Calls fn once after the duration unless context is destroyed first.
    static void singleShot(std::chrono::milliseconds duration, QObject *context, std::function<void()> fn);

signals:
    void timeout();

private:
    friend class Clock;
    void fireVirtual();

    std::chrono::milliseconds m_interval{0};
    bool m_singleShot = false;
    QTimer *m_realTimer = nullptr;
    bool m_virtualActive = false;
    qint64 m_virtualDue = 0;
    quint64 m_virtualSeq = 0;
};
