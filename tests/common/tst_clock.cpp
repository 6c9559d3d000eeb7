#include <QtTest>

#include <QCoro/QCoroTask>

#include "common/clock.h"

using namespace std::chrono_literals;

class TestClock : public QObject
{
    Q_OBJECT
private slots:
    void init() { Clock::useVirtualTime(QDateTime(QDate(2026, 1, 2), QTime(10, 0))); }
    void cleanup() { Clock::useRealTime(); }

    void virtualNowMovesOnlyWithAdvance()
    {
        const qint64 start = Clock::currentMSecsSinceEpoch();
        Clock::advance(90min);
        QCOMPARE(Clock::currentMSecsSinceEpoch() - start, qint64(90 * 60 * 1000));
        QCOMPARE(Clock::now().time(), QTime(11, 30));
    }

    void timersFireInTimeOrderWithTheirOwnNow()
    {
        QList<QPair<QString, qint64>> fired;
        const qint64 start = Clock::currentMSecsSinceEpoch();
        ClockTimer periodic, once;
        periodic.setInterval(1s);
        once.setSingleShot(true);
        connect(&periodic, &ClockTimer::timeout, this, [&] { fired.append({"p", Clock::currentMSecsSinceEpoch() - start}); });
        connect(&once, &ClockTimer::timeout, this, [&] { fired.append({"o", Clock::currentMSecsSinceEpoch() - start}); });
        periodic.start();
        once.start(2500ms);
        Clock::advance(3s);
        const QList<QPair<QString, qint64>> expected{{"p", 1000}, {"p", 2000}, {"o", 2500}, {"p", 3000}};
        QCOMPARE(fired, expected);
        QVERIFY(periodic.isActive());
        QVERIFY(!once.isActive());
    }

    void stoppedAndDestroyedTimersNeverFire()
    {
        int count = 0;
        {
            ClockTimer gone;
            connect(&gone, &ClockTimer::timeout, this, [&] { ++count; });
            gone.start(1s);
        }
        ClockTimer stopped;
        connect(&stopped, &ClockTimer::timeout, this, [&] { ++count; });
        stopped.start(1s);
        stopped.stop();
        Clock::advance(5s);
        QCOMPARE(count, 0);
    }

    void sleepForResumesAfterVirtualDuration()
    {
        bool done = false;
        auto task = [&]() -> QCoro::Task<> {
            co_await Clock::sleepFor(30min);
            done = true;
        }();
        Clock::advance(29min);
        QVERIFY(!done);
        Clock::advance(1min);
        QVERIFY(done);
    }

    void timerStartedFromACallbackFiresWithinTheSameAdvance()
    {
        ClockTimer first, second;
        first.setSingleShot(true);
        second.setSingleShot(true);
        bool secondFired = false;
        connect(&first, &ClockTimer::timeout, this, [&] { second.start(10s); });
        connect(&second, &ClockTimer::timeout, this, [&] { secondFired = true; });
        first.start(10s);
        Clock::advance(20s);
        QVERIFY(secondFired);
    }
};

QTEST_GUILESS_MAIN(TestClock)
#include "tst_clock.moc"
