#include "capture_check.h"
#include "pixvane_lib.h"
#include "stdout_capture.h"
#include "x_root.h"
#include "x_server.h"

#include <QProcess>
#include <QRandomGenerator>
#include <QScopeGuard>
#include <QtTest>

using namespace CaptureCheck;

// Servers the dummy driver does not cover: Xvfb without RandR, Xvfb at depth 16 (where pixels
// are read through XGetPixel), and a display that only appears after a failed start.
class TestPixvaneXvfb : public QObject
{
    Q_OBJECT
private:
    PixvaneLib *m_lib = nullptr;

    // The library's connection must close before the server goes (Xlib ends the process when
    // a server vanishes under an open connection), so the returned guard is declared after it.
    [[nodiscard]] auto use(const XServer &server)
    {
        m_lib->cleanup();
        qputenv("DISPLAY", server.display().toLocal8Bit());
        return qScopeGuard([this] { m_lib->cleanup(); });
    }

private slots:
    void initTestCase()
    {
        m_lib = &PixvaneLib::get();
        QVERIFY2(m_lib->loaded(), qPrintable(m_lib->loadError));
        qunsetenv("WAYLAND_DISPLAY");
        qunsetenv("XDG_SESSION_TYPE");
    }

    void cleanup() { m_lib->cleanup(); }

    void withoutRandrOneMonitorOfTheScreen()
    {
        QString error;
        auto server = XServer::startXvfb(800, 600, 24, false, &error);
        QVERIFY2(server, qPrintable(error));
        QVERIFY(XRoot::paintBlocks(server->display(), {0x336699, 0xcc8844, 0x00fe00, 0x000000}, 50, 30));
        QVERIFY(server->movePointer(400, 300));
        const auto closeFirst = use(*server);
        QCOMPARE(m_lib->init(), 0);
        QCOMPARE(m_lib->monitorCount(), 1);
        QCOMPARE(m_lib->activeMonitor(), 0);
        ResultHolder all(m_lib->allMonitors());
        QVERIFY(all.get());
        QCOMPARE(all->width, 800);
        QCOMPARE(all->height, 600);
        QImage expected = XRoot::readByPixelRule(server->display(), QRect(0, 0, 800, 600));
        drawExpectedFrame(expected, QRect(0, 0, 800, 600));
        const QString diff = compare(decode(all.get()), expected);
        QVERIFY2(diff.isEmpty(), qPrintable(diff));
    }

    void depth16FollowsThePixelRule()
    {
        QString error;
        auto server = XServer::startXvfb(640, 480, 16, true, &error);
        QVERIFY2(server, qPrintable(error));
        QCOMPARE(XRoot::rootDepth(server->display()), 16);
        // Raw 16-bit pixel values; the PNG must carry them as 0xRRGGBB bits, masks ignored.
        QVERIFY(XRoot::paintBlocks(server->display(), {0xf800, 0x07e0, 0x001f, 0xffff, 0x1234, 0x8421, 0x0000}, 33, 17));
        QVERIFY(server->movePointer(10, 10));
        const auto closeFirst = use(*server);
        QCOMPARE(m_lib->init(), 0);
        ResultHolder all(m_lib->allMonitors());
        QVERIFY(all.get());
        const QImage image = decode(all.get());
        QImage expected = XRoot::readByPixelRule(server->display(), QRect(0, 0, 640, 480));
        // The frame pixel 0x00FF00 keeps its low 16 bits on this screen: 0xFF00.
        drawExpectedFrame(expected, QRect(0, 0, 640, 480));
        QString diff = compare(image, expected);
        QVERIFY2(diff.isEmpty(), qPrintable(diff));
        // One block spelled out: pixel value 0xf800 is red on screen but reads as 00 f8 00.
        const QRect inner(6, 6, 628, 468);
        bool sawF800 = false;
        for (int y = inner.top(); y <= inner.bottom() && !sawF800; y += 5)
            for (int x = inner.left(); x <= inner.right() && !sawF800; x += 5)
                sawF800 = image.pixel(x, y) == qRgb(0x00, 0xf8, 0x00);
        QVERIFY(sawF800);
        ResultHolder one(m_lib->monitor(0));
        diff = compare(decode(one.get()), expected);
        QVERIFY2(diff.isEmpty(), qPrintable(diff));
    }

    void outOfMemoryGivesNullAndRecovers()
    {
        QString error;
        auto server = XServer::startXvfb(1920, 1080, 24, true, &error);
        QVERIFY2(server, qPrintable(error));
        // Noise: a PNG of several megabytes, far more than the memory left to the capture.
        QImage noise(1920, 1080, QImage::Format_RGB32);
        QRandomGenerator rng(5);
        for (int y = 0; y < noise.height(); ++y)
            rng.fillRange(reinterpret_cast<quint32 *>(noise.scanLine(y)), noise.width());
        QVERIFY(XRoot::paintImage(server->display(), noise));
        QProcess probe;
        probe.setProcessEnvironment(server->environment());
        probe.start(QString::fromLocal8Bit(qgetenv("QUORVEL_BUILD_DIR")) + QStringLiteral("/bin/pixvane_probe"),
                    {PixvaneLib::libraryPath(), QStringLiteral("low-memory"), QStringLiteral("-")});
        QVERIFY(probe.waitForFinished(60000));
        const QString output = QString::fromLocal8Bit(probe.readAllStandardOutput());
        QVERIFY2(probe.exitStatus() == QProcess::NormalExit && probe.exitCode() == 0,
                 qPrintable(output + QString::fromLocal8Bit(probe.readAllStandardError())));
        QVERIFY2(output.contains(QLatin1String("probe: all monitors under the limit: null\n")), qPrintable(output));
        QVERIFY2(output.contains(QLatin1String("probe: monitor 0 under the limit: null\n")), qPrintable(output));
        QVERIFY2(output.contains(QLatin1String("probe: all monitors after the limit: image\n")), qPrintable(output));
    }

    void initSucceedsOnceTheDisplayExists()
    {
        qunsetenv("DISPLAY");
        QCOMPARE(m_lib->init(), -1);
        QCOMPARE(m_lib->monitorCount(), 0);
        auto server = XServer::startXvfb(320, 200);
        QVERIFY(server);
        const auto closeFirst = use(*server);
        StdoutCapture out;
        QCOMPARE(m_lib->init(), 0);
        QCOMPARE(out.lines(), QStringList{QStringLiteral("XShm disabled, using standard XGetImage")});
        QCOMPARE(m_lib->monitorCount(), 1);
        ResultHolder all(m_lib->allMonitors());
        QCOMPARE(decode(all.get()).size(), QSize(320, 200));
    }
};

QTEST_MAIN(TestPixvaneXvfb)
#include "tst_pixvane_xvfb.moc"
