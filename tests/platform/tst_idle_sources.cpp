// The desktops' own idle notices on real headless desktops: Mutter's idle monitor on GNOME Shell
// (input from a remote-desktop session), ext_idle_notifier_v1 on KWin (input through fake-input),
// org_kde_kwin_idle on sway (input from wtype). A threshold of half a second; each wait is bounded.
#include "desktop_session.h"
#include "platform/idle/mutter_idle_monitor.h"
#include "platform/idle/wayland_idle_notifier.h"
#include "sway_session.h"

#include <QProcess>
#include <QSignalSpy>
#include <QTest>

using namespace std::chrono_literals;

namespace {

constexpr auto kThreshold = 500ms;
// A desktop shell beside a full test run may take many seconds to answer its first call.
constexpr int kWaitMs = 30000;

// Starts `source` and waits until it says idle after the threshold without input.
bool startAndGoIdle(IdleSource &source, QString *why)
{
    QSignalSpy ready(&source, &IdleSource::ready);
    QSignalSpy unavailable(&source, &IdleSource::unavailable);
    QSignalSpy idle(&source, &IdleSource::idle);
    source.start(kThreshold);
    if (!ready.wait(kWaitMs) && ready.isEmpty()) {
        *why = unavailable.isEmpty() ? QStringLiteral("no answer") : unavailable.first().first().toString();
        return false;
    }
    if (idle.isEmpty() && !idle.wait(kWaitMs)) {
        *why = QStringLiteral("never idle");
        return false;
    }
    return source.isIdle();
}

// Input makes `source` say active; after the next quiet spell it says idle again.
bool comesBackOnInput(IdleSource &source, DesktopSession &desktop, QString *why)
{
    QSignalSpy active(&source, &IdleSource::active);
    QSignalSpy idle(&source, &IdleSource::idle);
    if (!desktop.nudgePointer()) {
        *why = QStringLiteral("no input could be given");
        return false;
    }
    if (!active.wait(kWaitMs) && active.isEmpty()) {
        *why = QStringLiteral("input did not end the idle spell");
        return false;
    }
    if (!idle.wait(kWaitMs) && idle.isEmpty()) {
        *why = QStringLiteral("never idle again");
        return false;
    }
    return true;
}

} // namespace

class TestIdleSources : public QObject
{
    Q_OBJECT

private slots:
    void mutterOnGnome();
    void extIdleOnKWin();
    void kdeIdleOnSway();
};

void TestIdleSources::mutterOnGnome()
{
    QString error;
    std::unique_ptr<DesktopSession> gnome = DesktopSession::startGnome(QString(), &error);
    QVERIFY2(gnome, qPrintable(error));
    MutterIdleMonitor monitor(gnome->bus());
    if (!startAndGoIdle(monitor, &error))
        QFAIL(qPrintable(error + QLatin1Char('\n') + gnome->compositorState()));
    QVERIFY2(comesBackOnInput(monitor, *gnome, &error), qPrintable(error));
}

void TestIdleSources::extIdleOnKWin()
{
    QString error;
    std::unique_ptr<DesktopSession> kwin = DesktopSession::startKWin({}, &error);
    QVERIFY2(kwin, qPrintable(error));
    kwin->exportToProcess();
    WaylandIdleNotifier notifier;
    QVERIFY2(startAndGoIdle(notifier, &error), qPrintable(error));
    QCOMPARE(notifier.name(), QStringLiteral("ext_idle_notifier_v1"));
    QVERIFY2(comesBackOnInput(notifier, *kwin, &error), qPrintable(error));
}

void TestIdleSources::kdeIdleOnSway()
{
    QString error;
    std::unique_ptr<SwaySession> sway = SwaySession::start(&error);
    QVERIFY2(sway, qPrintable(error));
    sway->exportToProcess();
    WaylandIdleNotifier notifier;
    QVERIFY2(startAndGoIdle(notifier, &error), qPrintable(error));
    QCOMPARE(notifier.name(), QStringLiteral("org_kde_kwin_idle"));
    QSignalSpy active(&notifier, &IdleSource::active);
    QProcess typing;
    typing.setProcessEnvironment(sway->clientEnvironment());
    typing.start(QStringLiteral("wtype"), {QStringLiteral("-k"), QStringLiteral("Shift_L")});
    QVERIFY(typing.waitForFinished(kWaitMs));
    QVERIFY(active.wait(kWaitMs) || !active.isEmpty());
    QVERIFY(!notifier.isIdle());
}

QTEST_MAIN(TestIdleSources)
#include "tst_idle_sources.moc"
