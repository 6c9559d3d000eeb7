// The engine's idle watch hears the desktop's own idle notice (here sway's org_kde_kwin_idle):
// with no input device read and nothing typed into the program, seconds count as idle once the
// desktop says so, and as active again when the user types in another program.
#include "services/hybrid_activity_tracker.h"
#include "services/idle_watch.h"
#include "sway_session.h"

#include <QProcess>
#include <QSignalSpy>
#include <QTest>

namespace {

// Waits for a counted second with the given verdict; false after `limitMs`.
bool waitForSecond(QSignalSpy &seconds, bool active, int limitMs)
{
    QDeadlineTimer deadline(limitMs);
    qsizetype seen = 0;
    while (!deadline.hasExpired()) {
        for (; seen < seconds.size(); ++seen)
            if (seconds.at(seen).at(0).toBool() == active)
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

    IdleWatch watch(HybridActivityTracker::instance());
    QSignalSpy seconds(&watch, &IdleWatch::secondCounted);
    watch.start();
    QVERIFY(waitForSecond(seconds, false, 5000));
    QVERIFY(watch.idleSeconds() >= 1);

    seconds.clear();
    QProcess typing;
    typing.setProcessEnvironment(sway->clientEnvironment());
    typing.start(QStringLiteral("wtype"), {QStringLiteral("-k"), QStringLiteral("Shift_L")});
    QVERIFY(typing.waitForFinished(5000));
    QVERIFY(waitForSecond(seconds, true, 3000));
    watch.stop();
}

QTEST_MAIN(TestIdleWatchDesktop)
#include "tst_idle_watch_desktop.moc"
