#include <QtTest>

#include "await_task.h"
#include "common/clock.h"
#include "platform/deadline.h"

using namespace std::chrono_literals;

namespace {
QCoro::Task<int> valueAfter(std::chrono::milliseconds delay, int value)
{
    co_await Clock::sleepFor(delay);
    co_return value;
}
} // namespace

// A wait with a limit on the program's clock (virtual here): the value when the work ends in
// time, none at the limit when it does not, and a late end that changes nothing.
class TestDeadline : public QObject
{
    Q_OBJECT
private slots:
    void init() { Clock::useVirtualTime(); }
    void cleanup() { Clock::useRealTime(); }

    void valueWithinTheLimit()
    {
        PendingTask<std::optional<int>> wait(awaitWithin(valueAfter(5s, 7), 30s));
        Clock::advance(5s);
        QVERIFY(wait.wait(1000));
        QCOMPARE(wait.value(), std::optional<int>(7));
    }

    void noneAtTheLimitAndALateEndIsDropped()
    {
        PendingTask<std::optional<int>> wait(awaitWithin(valueAfter(1h, 7), 30s));
        Clock::advance(29s);
        QVERIFY(!wait.done());
        Clock::advance(1s);
        QVERIFY(wait.wait(1000));
        QCOMPARE(wait.value(), std::nullopt);
        Clock::advance(1h); // the work ends after all: nothing to resume, nothing to crash
        QCoreApplication::processEvents();
    }
};

QTEST_GUILESS_MAIN(TestDeadline)
#include "tst_deadline.moc"
