// The foreground window on a real headless KWin, named by our KWin script: the pattern window's
// class and caption arrive; a call from anyone but KWin changes nothing.
#include "desktop_session.h"
#include "platform/activity/kwin_foreground_reader.h"

#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QSignalSpy>
#include <QTest>

class TestKWinForeground : public QObject
{
    Q_OBJECT

private slots:
    void namesTheActiveWindow();
};

void TestKWinForeground::namesTheActiveWindow()
{
    QString error;
    std::unique_ptr<DesktopSession> kwin = DesktopSession::startKWin({}, &error);
    QVERIFY2(kwin, qPrintable(error));
    QVERIFY2(kwin->showPatternWindow(&error), qPrintable(error));

    KWinForegroundReader reader(kwin->bus());
    QSignalSpy changed(&reader, &KWinForegroundReader::foregroundChanged);
    QVERIFY2(reader.start(&error), qPrintable(error));
    QVERIFY(changed.wait(10000));
    const ForegroundWindow shown{QStringLiteral("quorvel-pattern"), QStringLiteral("Quorvel pattern")};
    QCOMPARE(reader.foreground(), shown);

    // Another client of the bus names a window of its own choosing: not taken.
    QDBusConnection other = QDBusConnection::connectToBus(kwin->busAddress(), QStringLiteral("other client"));
    QDBusMessage spoof = QDBusMessage::createMethodCall(kwin->bus().baseService(), QStringLiteral("/app/quorvel/KWinForeground"),
                                                       QStringLiteral("app.quorvel.KWinForeground"), QStringLiteral("activated"));
    spoof << QStringLiteral("spoofed") << QStringLiteral("not the foreground");
    // Answered by this process's own loop: awaited, not blocked on.
    QDBusPendingCallWatcher answer(other.asyncCall(spoof));
    QSignalSpy answered(&answer, &QDBusPendingCallWatcher::finished);
    QVERIFY(answered.wait(5000));
    QVERIFY2(!answer.isError(), qPrintable(answer.error().message()));
    QCOMPARE(reader.foreground(), shown);
    QDBusConnection::disconnectFromBus(QStringLiteral("other client"));
}

QTEST_MAIN(TestKWinForeground)
#include "tst_kwin_foreground.moc"
