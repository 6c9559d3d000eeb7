#include <QtTest>

#include "await_task.h"
#include "common/clock.h"
#include "services/capture_deadline.h"

using namespace std::chrono_literals;

namespace {
// A capture that answers after `delay` on the program's clock.
QCoro::Task<std::optional<int>> captureTaking(std::chrono::milliseconds delay, int value)
{
    co_await Clock::sleepFor(delay);
    co_return value;
}
} // namespace

// A capture that does not come back (a frozen display) fails at the limit; while it is still out
// the next one fails at once; once it is back, captures work again.
class TestCaptureDeadline : public QObject
{
    Q_OBJECT
private slots:
    void init() { Clock::useVirtualTime(); }
    void cleanup() { Clock::useRealTime(); }

    void aCaptureThatNeverReturnsDoesNotHoldTheQueue()
    {
        CaptureDeadline deadline;
        PendingTask<std::optional<int>> stuck(deadline.run(captureTaking(10min, 1)));
        Clock::advance(CaptureDeadline::limit - 1s);
        QVERIFY(!stuck.done());
        Clock::advance(1s);
        QVERIFY(stuck.wait(1000));
        QCOMPARE(stuck.value(), std::nullopt);

        // Still out: the next capture is not started behind it.
        QVERIFY(deadline.isCaptureOutstanding());
        PendingTask<std::optional<int>> refused(deadline.run(captureTaking(1s, 2)));
        QVERIFY(refused.wait(1000));
        QCOMPARE(refused.value(), std::nullopt);

        Clock::advance(10min); // the display answers again
        QVERIFY(!deadline.isCaptureOutstanding());
        PendingTask<std::optional<int>> next(deadline.run(captureTaking(1s, 3)));
        Clock::advance(1s);
        QVERIFY(next.wait(1000));
        QCOMPARE(next.value(), std::optional<int>(3));
    }
};

QTEST_GUILESS_MAIN(TestCaptureDeadline)
#include "tst_capture_deadline.moc"
