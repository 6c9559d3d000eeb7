// The engine's idle watch hears the desktop's own idle notice (here sway's org_kde_kwin_idle):
// with no input device read and nothing typed into the program, seconds count as idle once the
// desktop says so, and as active again when the user types in another program.
#include "log_capture.h"
#include "services/hybrid_activity_tracker.h"
#include "services/idle_watch.h"
#include "sway_session.h"

#include <QProcess>
#include <QSignalSpy>
#include <QTest>

namespace {

// Waits for a counted second with the given verdict that says at least `minIdle` seconds passed
// since the last input; false after `limitMs`.
bool waitForSecond(QSignalSpy &seconds, bool active, int limitMs, qint64 minIdle = 0)
{
    QDeadlineTimer deadline(limitMs);
    qsizetype seen = 0;
    while (!deadline.hasExpired()) {
        for (; seen < seconds.size(); ++seen)
            if (seconds.at(seen).at(0).toBool() == active && seconds.at(seen).at(1).toLongLong() >= minIdle)
                return true;
        seconds.wait(int(std::max<qint64>(1, deadline.remainingTime())));
    }
    return false;
}

} // namespace

class TestIdleWatchDesktop : public QObject
{
    Q_OBJECT

private slots:
    void desktopSaysIdleThenActive();
};

void TestIdleWatchDesktop::desktopSaysIdleThenActive()
{
    QString error;
    std::unique_ptr<SwaySession> sway = SwaySession::start(&error);
    QVERIFY2(sway, qPrintable(error));
    sway->exportToProcess();
    qunsetenv("XDG_CURRENT_DESKTOP");

    LogCapture log;
    IdleWatch watch(HybridActivityTracker::instance());
    QSignalSpy seconds(&watch, &IdleWatch::secondCounted);
    watch.start();
    // Idle seconds before the desktop's notice is set up prove nothing: they come from the
    // program's own input alone (and under load they came first, before the desktop's first
    // "not idle" counted as input again).
    QVERIFY(QTest::qWaitFor([&] { return log.contains(QStringLiteral("Idle notices from the desktop: org_kde_kwin_idle")); }, 10000));
    seconds.clear();
    QVERIFY(waitForSecond(seconds, false, 10000, 1));

    seconds.clear();
    QProcess typing;
    typing.setProcessEnvironment(sway->clientEnvironment());
    typing.start(QStringLiteral("wtype"), {QStringLiteral("-k"), QStringLiteral("Shift_L")});
    QVERIFY(typing.waitForFinished(5000));
    QVERIFY(waitForSecond(seconds, true, 10000));
    watch.stop();
}

QTEST_MAIN(TestIdleWatchDesktop)
#include "tst_idle_watch_desktop.moc"
