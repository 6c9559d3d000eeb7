// The desktops' own idle notices on real headless desktops: Mutter's idle monitor on GNOME Shell
// (input from a remote-desktop session), ext_idle_notifier_v1 on KWin, org_kde_kwin_idle on sway
// (input from wtype). A threshold of half a second; each wait is bounded.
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
constexpr int kWaitMs = 10000;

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
    QVERIFY2(startAndGoIdle(monitor, &error), qPrintable(error));
    QSignalSpy active(&monitor, &IdleSource::active);
    QVERIFY(gnome->nudgePointer());
    QVERIFY(active.wait(kWaitMs));
    QVERIFY(!monitor.isIdle());
    // The idle watch keeps firing: idle again after the next quiet spell.
    QSignalSpy idle(&monitor, &IdleSource::idle);
    QVERIFY(idle.wait(kWaitMs));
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
