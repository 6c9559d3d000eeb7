/*
 * Checks captures against an Xorg dummy server that initTestCase starts once and points DISPLAY
 * at, with the Wayland variables cleared so init takes the X11 path. Each case goes through
 * prepare, which stops the library, applies a RandR layout, paints a known block pattern, moves
 * the pointer and starts the library again, so init reads the new layout. The expected picture is
 * the same area read back from the root window, with the green frame drawn over the monitor under
 * the pointer. compare returns an empty string on a match and a description of the differences
 * otherwise. StdoutCapture catches the library's progress lines where their exact text is checked.
 */
#include "capture_check.h"
#include "pixvane_lib.h"
#include "stdout_capture.h"
#include "x_root.h"
#include "x_server.h"

#include <QDir>
#include <QtTest>

// Xlib after Qt: its macros (None, Bool, ...) clash with Qt's names.
#include <X11/Xlib.h>

using namespace CaptureCheck;

// Captures on a real Xorg dummy server with real RandR layouts, checked pixel by pixel against
// the root window read through XGetPixel, with the frame drawn where it belongs.
class TestPixvaneCapture : public QObject
{
    Q_OBJECT
private:
    std::unique_ptr<XServer> m_server;
    PixvaneLib *m_lib = nullptr;

    // Applies the layout, paints a block pattern, moves the pointer and starts the library.
    bool prepare(const QList<QRect> &layout, QPoint pointer)
    {
        // The library reads the layout at init, so it is stopped before the layout changes and
        // started again afterwards.
        m_lib->cleanup();
        QString error;
        if (!m_server->setLayout(layout, &error)) {
            qWarning() << error;
            return false;
        }
        const QList<unsigned long> pixels{0x102030, 0x808080, 0xff0000, 0x0000ff, 0xfedcba, 0x01fe02, 0xffffff};
        // The steps short-circuit: a failed paint or pointer move skips init, and prepare is true
        // only when init returns 0.
        return XRoot::paintBlocks(m_server->display(), pixels, 97, 61)
            && m_server->movePointer(pointer.x(), pointer.y()) && m_lib->init() == 0;
    }

    QImage expected(const QRect &area, const QList<QRect> &framed)
    {
        // Frames are shifted into the area's own coordinates. For a single-monitor capture the
        // area is the monitor, so its frame lands at 0,0. For the whole desktop at 0,0 the monitor
        // positions are unchanged.
        QImage image = XRoot::readByPixelRule(m_server->display(), area);
        for (const QRect &monitor : framed)
            drawExpectedFrame(image, monitor.translated(-area.topLeft()));
        return image;
    }

private slots:
    void initTestCase()
    {
        m_lib = &PixvaneLib::get();
        QVERIFY2(m_lib->loaded(), qPrintable(m_lib->loadError));
        QString error;
        m_server = XServer::startDummy(&error);
        QVERIFY2(m_server, qPrintable(error));
        // Set before any init so the library connects to this server.
        qputenv("DISPLAY", m_server->display().toLocal8Bit());
        qunsetenv("WAYLAND_DISPLAY");
        qunsetenv("XDG_SESSION_TYPE");
    }

    void cleanupTestCase()
    {
        // m_lib stays null if initTestCase failed before loading the library.
        if (m_lib)
            m_lib->cleanup();
    }

    void singleMonitor()
    {
        const QRect monitor(0, 0, 1920, 1080);
        QVERIFY(prepare({monitor}, {500, 400}));
        QCOMPARE(m_lib->monitorCount(), 1);
        // Pointer (500,400) lies on the only monitor, so the active index is 0.
        QCOMPARE(m_lib->activeMonitor(), 0);
        StdoutCapture out;
        ResultHolder result(m_lib->allMonitors());
        const QStringList lines = out.lines();
        QVERIFY(result.get());
        QVERIFY(!result->error);
        QCOMPARE(result->width, 1920);
        QCOMPARE(result->height, 1080);
        const QImage image = decode(result.get());
        QCOMPARE(image.size(), QSize(1920, 1080));
        // Outermost six pixels green on every side, the seventh is the screen's own.
        const QImage root = XRoot::readByPixelRule(m_server->display(), monitor);
        // The frame is six pixels thick. With width 1920 the right band is x 1914..1919, and with
        // height 1080 the bottom band is y 1074..1079.
        for (const QPoint &p : {QPoint(0, 0), QPoint(5, 540), QPoint(1914, 540), QPoint(960, 1074), QPoint(960, 5)})
            QCOMPARE(QColor(image.pixel(p)), QColor(0, 255, 0));
        // The first pixel inside each band must match the root window unchanged.
        for (const QPoint &p : {QPoint(6, 540), QPoint(1913, 540), QPoint(960, 1073), QPoint(960, 6)})
            QCOMPARE(QColor(image.pixel(p)), QColor(root.pixel(p)));
        const QString diff = compare(image, expected(monitor, {monitor}));
        QVERIFY2(diff.isEmpty(), qPrintable(diff));
        // The exact sequence, in order, for a whole-desktop capture of one screen, ending with the
        // highlight of monitor 0.
        QCOMPARE(lines, (QStringList{QStringLiteral("Capturing area: x=0, y=0, width=1920, height=1080"),
                                     QStringLiteral("Standard capture: x=0, y=0, w=1920, h=1080"),
                                     QStringLiteral("XGetImage successful: 1920x1080"),
                                     QStringLiteral("Highlighted active monitor 0")}));
    }

    void twoMonitors_data()
    {
        QTest::addColumn<QPoint>("pointer");
        QTest::addColumn<int>("active");
        QTest::newRow("pointer on first") << QPoint(100, 100) << 0;
        QTest::newRow("pointer on second") << QPoint(2500, 500) << 1;
        // 1920+1280-1 = 3199 and 1024-1 = 1023, the last pixel of the second monitor, so the
        // containment test includes the right and bottom edges.
        QTest::newRow("second, bottom-right pixel") << QPoint(3199, 1023) << 1;
    }

    void twoMonitors()
    {
        QFETCH(QPoint, pointer);
        QFETCH(int, active);
        const QList<QRect> layout{QRect(0, 0, 1920, 1080), QRect(1920, 0, 1280, 1024)};
        QVERIFY(prepare(layout, pointer));
        QCOMPARE(m_lib->monitorCount(), 2);
        QCOMPARE(m_lib->activeMonitor(), active);

        const QList<QRect> framed = active >= 0 ? QList<QRect>{layout[active]} : QList<QRect>{};
        ResultHolder all(m_lib->allMonitors());
        QVERIFY(all.get());
        // The bounding box is 1920+1280 = 3200 wide and max(1080, 1024) = 1080 high.
        QCOMPARE(all->width, 3200);
        QCOMPARE(all->height, 1080);
        const QImage image = decode(all.get());
        QString diff = compare(image, expected(QRect(0, 0, 3200, 1080), framed));
        QVERIFY2(diff.isEmpty(), qPrintable(diff));
        // Below the second monitor the root window shows, never the frame.
        const QImage root = XRoot::readByPixelRule(m_server->display(), QRect(1920, 1024, 1280, 56));
        QCOMPARE(image.copy(1920, 1024, 1280, 56), root);

        for (int index = 0; index < 2; ++index) {
            const QRect monitor = layout[index];
            ResultHolder one(m_lib->monitor(index));
            QVERIFY(one.get());
            QCOMPARE(one->width, monitor.width());
            QCOMPARE(one->height, monitor.height());
            // A single-monitor capture carries the frame only when that monitor is the active one.
            const QList<QRect> own = index == active ? QList<QRect>{monitor} : QList<QRect>{};
            diff = compare(decode(one.get()), expected(monitor, own));
            QVERIFY2(diff.isEmpty(), qPrintable(QStringLiteral("monitor %1: %2").arg(index).arg(diff)));
        }
    }

    void pointerInGap()
    {
        const QList<QRect> layout{QRect(0, 0, 1920, 1080), QRect(2000, 0, 1280, 1024)};
        // x 1920..1999 lies between the two monitors, so the pointer is on neither and no capture
        // is framed.
        QVERIFY(prepare(layout, {1950, 500}));
        QCOMPARE(m_lib->activeMonitor(), -1);
        StdoutCapture out;
        ResultHolder all(m_lib->allMonitors());
        ResultHolder first(m_lib->monitor(0));
        ResultHolder second(m_lib->monitor(1));
        QVERIFY(!out.text().contains("Highlighted"));
        // The bounding width is 2000+1280 = 3280, and the gap columns come from the root window.
        QString diff = compare(decode(all.get()), expected(QRect(0, 0, 3280, 1080), {}));
        QVERIFY2(diff.isEmpty(), qPrintable(diff));
        diff = compare(decode(first.get()), expected(layout[0], {}));
        QVERIFY2(diff.isEmpty(), qPrintable(diff));
        diff = compare(decode(second.get()), expected(layout[1], {}));
        QVERIFY2(diff.isEmpty(), qPrintable(diff));
    }

    void switchedOffCrtcsAreNoMonitors()
    {
        QVERIFY(prepare({QRect(0, 0, 800, 600), QRect(800, 0, 800, 600), QRect(1600, 0, 640, 480),
                         QRect(2240, 0, 640, 480)},
                        {10, 10}));
        QCOMPARE(m_lib->monitorCount(), 4);
        // Two of the four CRTCs are switched off again.
        QVERIFY(prepare({QRect(0, 0, 800, 600), QRect(800, 0, 640, 480)}, {900, 10}));
        QCOMPARE(m_lib->monitorCount(), 2);
        QCOMPARE(m_lib->activeMonitor(), 1);
        ResultHolder all(m_lib->allMonitors());
        // 800+640 = 1440 wide, and the taller of the two monitors gives a height of 600.
        QCOMPARE(all->width, 1440);
        QCOMPARE(all->height, 600);
    }

    void narrowMonitorIsAllFrame()
    {
        // A 4-pixel-wide monitor is narrower than the two 6-pixel side bands, so every pixel of it
        // is frame.
        const QList<QRect> layout{QRect(0, 0, 1920, 1080), QRect(1920, 0, 4, 600)};
        QVERIFY(prepare(layout, {1921, 10}));
        QCOMPARE(m_lib->activeMonitor(), 1);
        ResultHolder one(m_lib->monitor(1));
        QVERIFY(one.get());
        QImage green(4, 600, QImage::Format_RGB888);
        green.fill(QColor(0, 255, 0));
        QCOMPARE(decode(one.get()), green);
        ResultHolder all(m_lib->allMonitors());
        // 1920+4 = 1924 wide, framed only on the narrow monitor.
        const QString diff = compare(decode(all.get()), expected(QRect(0, 0, 1924, 1080), {layout[1]}));
        QVERIFY2(diff.isEmpty(), qPrintable(diff));
    }

    void indexOutOfRange_data()
    {
        QTest::addColumn<int>("index");
        // Index 2 equals the count, the first invalid index. The other rows cover a negative index
        // and INT_MAX.
        QTest::newRow("count") << 2;
        QTest::newRow("negative") << -1;
        QTest::newRow("huge") << 2147483647;
    }

    void indexOutOfRange()
    {
        QFETCH(int, index);
        QVERIFY(prepare({QRect(0, 0, 640, 480), QRect(640, 0, 640, 480)}, {10, 10}));
        StdoutCapture out;
        // An out-of-range index yields null, not an error record, and prints nothing.
        QVERIFY(!m_lib->monitor(index));
        QCOMPARE(out.text(), QByteArray());
    }

    void refusedImageIsReportedAndSurvived()
    {
        QVERIFY(prepare({QRect(0, 0, 1280, 1024)}, {10, 10}));
        // The layout read at start now lies outside the shrunken screen: the server refuses.
        QVERIFY(m_server->setLayout({QRect(0, 0, 640, 480)}));
        StdoutCapture out;
        QVERIFY(!m_lib->allMonitors());
        QVERIFY(!m_lib->monitor(0));
        const QStringList lines = out.lines();
        // The whole-desktop capture prints five lines and the single-monitor capture three: no
        // area line and no final failure line. BadMatch is X protocol error code 8.
        QCOMPARE(lines.size(), 8);
        QCOMPARE(lines[0], QStringLiteral("Capturing area: x=0, y=0, width=1280, height=1024"));
        QCOMPARE(lines[1], QStringLiteral("Standard capture: x=0, y=0, w=1280, h=1024"));
        QVERIFY2(lines[2].startsWith(QStringLiteral("X Error: BadMatch")) && lines[2].endsWith(QStringLiteral("(code 8)")),
                 qPrintable(lines[2]));
        QCOMPARE(lines[3], QStringLiteral("XGetImage failed"));
        QCOMPARE(lines[4], QStringLiteral("Failed to capture XImage"));
        QCOMPARE(lines[5], QStringLiteral("Standard capture: x=0, y=0, w=1280, h=1024"));
        QVERIFY(lines[6].startsWith(QStringLiteral("X Error: BadMatch")));
        QCOMPARE(lines[7], QStringLiteral("XGetImage failed"));
        // A fresh start reads the new layout and captures again.
        m_lib->cleanup();
        QCOMPARE(m_lib->init(), 0);
        ResultHolder all(m_lib->allMonitors());
        QVERIFY(all.get());
        QCOMPARE(all->width, 640);
    }

    // The library catches X errors only around its own requests: the host's handler is back as
    // soon as a capture returns, refused or not, and sees the host's own errors again.
    void hostErrorHandlerIsRestored()
    {
        QVERIFY(prepare({QRect(0, 0, 1280, 1024)}, {10, 10}));
        // Static because a captureless lambda is needed to convert to XErrorHandler, and it must
        // still reach the counter.
        static int hostErrors = 0;
        hostErrors = 0;
        const XErrorHandler hostHandler = [](Display *, XErrorEvent *) {
            ++hostErrors;
            return 0;
        };
        // The previous handler is kept so it can be restored at the end.
        const XErrorHandler before = XSetErrorHandler(hostHandler);
        {
            ResultHolder good(m_lib->allMonitors());
            QVERIFY(good.get());
        }
        QVERIFY(m_server->setLayout({QRect(0, 0, 640, 480)}));
        {
            StdoutCapture out;
            QVERIFY(!m_lib->allMonitors()); // refused by the server, reported by the library
            QVERIFY(out.text().contains("X Error: BadMatch"));
        }
        // The library's own BadMatch was handled without reaching the host's handler.
        QCOMPARE(hostErrors, 0);
        // An error of the host's own connection goes to the host's handler, and prints nothing.
        Display *own = XOpenDisplay(m_server->display().toLocal8Bit().constData());
        QVERIFY(own);
        {
            StdoutCapture out;
            // The host's own connection requests 1280x1024 from the 640x480 screen, which the
            // server refuses with an error. Xlib passes that error to whichever handler is
            // installed.
            XImage *image = XGetImage(own, DefaultRootWindow(own), 0, 0, 1280, 1024, AllPlanes, ZPixmap);
            QVERIFY(!image);
            QCOMPARE(out.text(), QByteArray());
        }
        XCloseDisplay(own);
        // Exactly one error, the host's own, reached the host's handler.
        QCOMPARE(hostErrors, 1);
        // XSetErrorHandler returns the handler it replaces, which proves the host's handler was
        // still installed after the library's captures.
        QVERIFY(XSetErrorHandler(before) == hostHandler);
    }

    void initTwiceOpensOneConnection()
    {
        m_lib->cleanup();
        // Only differences between counts are compared, so the entries QDir itself contributes to
        // the listing cancel out.
        const int before = QDir(QStringLiteral("/proc/self/fd")).count();
        QCOMPARE(m_lib->init(), 0);
        const int afterFirst = QDir(QStringLiteral("/proc/self/fd")).count();
        QCOMPARE(m_lib->init(), 0);
        QCOMPARE(QDir(QStringLiteral("/proc/self/fd")).count(), afterFirst);
        // The first init opened at least one descriptor, the second opened none, and cleanup
        // closes every one of them.
        QVERIFY(afterFirst > before);
        m_lib->cleanup();
        QCOMPARE(QDir(QStringLiteral("/proc/self/fd")).count(), before);
    }

    void cleanupThenFreshStart()
    {
        QVERIFY(prepare({QRect(0, 0, 640, 480)}, {10, 10}));
        m_lib->cleanup();
        {
            ResultHolder record(m_lib->allMonitors());
            QVERIFY(record.get());
            // After cleanup the answers are the same as those of a library that was never started.
            QCOMPARE(QByteArray(record->error), QByteArray("Screenshot capture not initialized"));
            QCOMPARE(m_lib->monitorCount(), 0);
            QCOMPARE(m_lib->activeMonitor(), -1);
        }
        QCOMPARE(m_lib->init(), 0);
        ResultHolder image(m_lib->monitor(0));
        QVERIFY(image.get() && !image->error);
        QCOMPARE(decode(image.get()).size(), QSize(640, 480));
    }

    void waylandDesktopFallsBackToX11_data()
    {
        QTest::addColumn<QByteArray>("waylandDisplay");
        QTest::addColumn<QByteArray>("sessionType");
        QTest::newRow("WAYLAND_DISPLAY set") << QByteArray("wayland-0") << QByteArray();
        QTest::newRow("session type wayland") << QByteArray() << QByteArray("wayland");
    }

    void waylandDesktopFallsBackToX11()
    {
        QFETCH(QByteArray, waylandDisplay);
        QFETCH(QByteArray, sessionType);
        m_lib->cleanup();
        // isEmpty is used because each row leaves the other column null.
        if (!waylandDisplay.isEmpty())
            qputenv("WAYLAND_DISPLAY", waylandDisplay);
        if (!sessionType.isEmpty())
            qputenv("XDG_SESSION_TYPE", sessionType);
        const int rc = m_lib->init();
        // Unset before the checks so a failure cannot leak the variables into other cases.
        qunsetenv("WAYLAND_DISPLAY");
        qunsetenv("XDG_SESSION_TYPE");
        QCOMPARE(rc, 0);
        // With a Wayland variable set but an X server reachable, init succeeds with is_wayland 0
        // and the capture has pixel data.
        QCOMPARE(m_lib->isWayland(), 0);
        ResultHolder image(m_lib->allMonitors());
        QVERIFY(image.get() && !image->error && image->data);
    }
};

QTEST_MAIN(TestPixvaneCapture)
#include "tst_pixvane_capture.moc"
