// Foreground names on a Wayland desktop: a headless sway compositor and real client windows
// whose app_id and title the test chooses, followed through the compositor's toplevel list.
#include "sway_session.h"

#include "log_capture.h"
#include "platform/activity/wayland_foreground_reader.h"

#include <QSignalSpy>
#include <QTest>

Q_DECLARE_METATYPE(ForegroundWindow)

namespace {

// A client window in its own process; gone when the object goes.
class ClientWindow
{
public:
    ClientWindow(const SwaySession &sway, const QString &appId, const QString &title)
    {
        m_process.setProcessEnvironment(sway.clientEnvironment());
        m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_process.start(QStringLiteral(QUORVEL_WAYLAND_TEST_WINDOW), {appId, title});
    }
    ~ClientWindow() { close(); }

    bool waitMapped()
    {
        QDeadlineTimer deadline(10000);
        while (!m_process.canReadLine() && m_process.state() != QProcess::NotRunning && !deadline.hasExpired())
            m_process.waitForReadyRead(100);
        return m_process.canReadLine() && m_process.readLine().trimmed() == "mapped";
    }
    void setTitle(const QString &title) { m_process.write("title " + title.toUtf8() + '\n'); }
    void close()
    {
        if (m_process.state() == QProcess::NotRunning)
            return;
        m_process.write("quit\n");
        m_process.closeWriteChannel();
        if (!m_process.waitForFinished(5000))
            m_process.kill();
        m_process.waitForFinished(1000);
    }

private:
    QProcess m_process;
};

ForegroundWindow names(const QString &app, const QString &title)
{
    ForegroundWindow w;
    w.app = app;
    w.title = title;
    return w;
}

} // namespace

namespace QTest {
template<> char *toString(const ForegroundWindow &w)
{
    return qstrdup(qPrintable(QStringLiteral("{%1, %2}").arg(w.app, w.title)));
}
} // namespace QTest

class TestWaylandForeground : public QObject
{
    Q_OBJECT

    std::unique_ptr<SwaySession> m_sway;

    bool focus(const QString &appId)
    {
        return m_sway->swaymsg({QStringLiteral("[app_id=\"%1\"] focus").arg(appId)});
    }

private slots:
    void init()
    {
        QString error;
        m_sway = SwaySession::start(&error);
        QVERIFY2(m_sway, qPrintable(error));
        m_sway->exportToProcess();
    }

    void cleanup() { m_sway.reset(); }

    void followsTheActivatedWindow()
    {
        const QString chartTitle = QStringLiteral("Soundings \u2014 quay \u03a3");
        ClientWindow chart(*m_sway, QStringLiteral("org.example.Chartplotter"), chartTitle);
        QVERIFY(chart.waitMapped());

        // Started with a window already shown: the compositor lists it at once.
        WaylandForegroundReader reader;
        QSignalSpy changes(&reader, &WaylandForegroundReader::foregroundChanged);
        QString error;
        QVERIFY2(reader.start({}, &error), qPrintable(error));
        QTRY_COMPARE(reader.foreground(), names(QStringLiteral("org.example.Chartplotter"), chartTitle));
        QVERIFY(reader.offersToplevels());

        // A new window takes the focus.
        ClientWindow log(*m_sway, QStringLiteral("depth-logger"), QStringLiteral("Log 1"));
        QVERIFY(log.waitMapped());
        QTRY_COMPARE(reader.foreground(), names(QStringLiteral("depth-logger"), QStringLiteral("Log 1")));

        // A title change of a window in the background changes nothing; of the front one, the title.
        changes.clear();
        chart.setTitle(QStringLiteral("Soundings 2"));
        log.setTitle(QStringLiteral("Log 2"));
        QTRY_COMPARE(reader.foreground(), names(QStringLiteral("depth-logger"), QStringLiteral("Log 2")));
        QCOMPARE(changes.size(), 1);

        // Focus moved back by the compositor: one change, straight to the other window.
        changes.clear();
        QVERIFY(focus(QStringLiteral("org.example.Chartplotter")));
        QTRY_COMPARE(reader.foreground(), names(QStringLiteral("org.example.Chartplotter"), QStringLiteral("Soundings 2")));
        QCOMPARE(changes.size(), 1);

        // The front window closes: the compositor focuses the other one; then none is left.
        chart.close();
        QTRY_COMPARE(reader.foreground(), names(QStringLiteral("depth-logger"), QStringLiteral("Log 2")));
        log.close();
        QTRY_COMPARE(reader.foreground(), ForegroundWindow{});
    }

    void oddNames_data()
    {
        QTest::addColumn<QString>("appId");
        QTest::addColumn<QString>("title");
        QTest::addColumn<ForegroundWindow>("expected");
        QTest::newRow("no app_id") << QString() << QStringLiteral("Untitled") << names(QStringLiteral("Unknown"), QStringLiteral("Untitled"));
        QTest::newRow("empty title") << QStringLiteral("blank") << QString() << names(QStringLiteral("blank"), QString());
        // Near the protocol's message size limit (4096 bytes).
        const QString longTitle = QString(1900, QChar(0x00e6));
        QTest::newRow("long two-byte title") << QStringLiteral("long") << longTitle << names(QStringLiteral("long"), longTitle);
    }

    void oddNames()
    {
        QFETCH(QString, appId);
        QFETCH(QString, title);
        QFETCH(ForegroundWindow, expected);
        WaylandForegroundReader reader;
        QVERIFY(reader.start());
        ClientWindow window(*m_sway, appId, title);
        QVERIFY(window.waitMapped());
        QTRY_COMPARE(reader.foreground(), expected);
    }

    void compositorGoneMidSession()
    {
        ClientWindow window(*m_sway, QStringLiteral("survey"), QStringLiteral("Survey"));
        QVERIFY(window.waitMapped());
        LogCapture log;
        WaylandForegroundReader reader;
        QVERIFY(reader.start());
        QTRY_COMPARE(reader.foreground().app, QStringLiteral("survey"));
        m_sway.reset();
        QTRY_VERIFY(!reader.isConnected());
        QCOMPARE(reader.foreground(), ForegroundWindow{});
        QVERIFY(log.anyContains(QStringLiteral("lost the compositor's window list")));
    }

    void noCompositor()
    {
        WaylandForegroundReader reader;
        QString error;
        QVERIFY(!reader.start(QStringLiteral("quorvel-no-such-display"), &error));
        QVERIFY(!error.isEmpty());
        QCOMPARE(reader.foreground(), ForegroundWindow{});
    }
};

QTEST_GUILESS_MAIN(TestWaylandForeground)
#include "tst_wayland_foreground.moc"
