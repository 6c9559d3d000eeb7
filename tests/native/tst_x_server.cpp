/*
 * Starts real X servers through XServer and checks them from outside with the standard X tools. A
 * dummy server takes a two-monitor layout that xrandr, xdpyinfo and xdotool all report. Two Xvfb
 * servers run side by side on different displays, each with its own size, depth and RANDR choice.
 * Dropping the owning pointer ends the server process.
 */
#include "x_server.h"

#include <QtTest>

#include <cerrno>
#include <csignal>

// The X server fixture itself: servers start on free displays and layouts really apply.
class TestXServer : public QObject
{
    Q_OBJECT
private slots:
    void dummyLayout()
    {
        QString error;
        auto server = XServer::startDummy(&error);
        QVERIFY2(server, qPrintable(error));
        QVERIFY(server->display().startsWith(QLatin1Char(':')));
        QVERIFY2(server->setLayout({QRect(0, 0, 1920, 1080), QRect(1920, 0, 2560, 1440)}, &error),
                 qPrintable(error));
        QByteArray out;
        QVERIFY(server->xrandr({QStringLiteral("--listmonitors")}) );
        QVERIFY(server->run(QStringLiteral("xrandr"), {QStringLiteral("--listmonitors")}, &out));
        QVERIFY2(out.contains("Monitors: 2"), out.constData());
        QVERIFY2(out.contains("2560/") && out.contains("+1920+0"), out.constData());
        QVERIFY(server->run(QStringLiteral("xdpyinfo"), {}, &out));
        // Side by side the monitors span 1920 + 2560 = 4480 pixels across and the taller one's
        // 1440 down.
        QVERIFY2(out.contains("4480x1440 pixels"), out.constData());
        QVERIFY(server->movePointer(2000, 700));
        QVERIFY(server->run(QStringLiteral("xdotool"), {QStringLiteral("getmouselocation")}, &out));
        QVERIFY2(out.startsWith("x:2000 y:700"), out.constData());
    }

    void xvfbOptions()
    {
        QString error;
        auto a = XServer::startXvfb(320, 200, 16, false, &error);
        QVERIFY2(a, qPrintable(error));
        // Only the server started with true here must report the RANDR extension, as the checks
        // below require.
        auto b = XServer::startXvfb(640, 480, 24, true, &error);
        QVERIFY2(b, qPrintable(error));
        QVERIFY(a->display() != b->display());
        QByteArray out;
        QVERIFY(a->run(QStringLiteral("xdpyinfo"), {}, &out));
        QVERIFY(out.contains("320x200 pixels"));
        QVERIFY(out.contains("depth of root window:    16 planes"));
        QVERIFY(!out.contains("RANDR"));
        QVERIFY(b->run(QStringLiteral("xdpyinfo"), {}, &out));
        QVERIFY(out.contains("RANDR"));
        QVERIFY(b->paintRoot(QColor(0x12, 0x34, 0x56)));
    }

    void stoppedServerGoesAway()
    {
        auto server = XServer::startXvfb(64, 64);
        QVERIFY(server);
        const qint64 pid = server->pid();
        QVERIFY(pid > 0);
        // Signal 0 sends nothing and only probes the pid; after reset a reaped child gives -1 with
        // ESRCH, while an unreaped zombie would still answer 0.
        QCOMPARE(::kill(pid_t(pid), 0), 0);
        server.reset();
        // The process is gone and reaped (its display number may already serve another test).
        QCOMPARE(::kill(pid_t(pid), 0), -1);
        QCOMPARE(errno, ESRCH);
    }
};

QTEST_GUILESS_MAIN(TestXServer)
#include "tst_x_server.moc"
