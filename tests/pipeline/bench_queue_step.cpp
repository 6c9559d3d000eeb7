// How long one screenshot stalls the event loop: the queue's tick runs the capture, the Base64
// text and the upload body synchronously until the upload waits on the network. Measured per
// layout and capture mode on an Xorg dummy server, against a real loopback HTTP server.
#include "common/clock.h"
#include "log_capture.h"
#include "services/native_screenshot_ffi.h"
#include "pipeline_support.h"
#include "services/pixvane_service.h"
#include "services/screenshot_queue_service.h"
#include "x_server.h"

#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QRandomGenerator>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <QCoro/QCoroTask>

#include <dlfcn.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <algorithm>
#include <cstdio>

using namespace PipelineSupport;

namespace {
constexpr int kRounds = 5;
// The upload goes to a server in a child process, so that none of the server's work is
// counted in the stall of the program's event loop.
const char kServer[] = R"(
import http.server
class Handler(http.server.BaseHTTPRequestHandler):
    def do_POST(self):
        self.rfile.read(int(self.headers.get("Content-Length", 0)))
        body = b'{"success": true, "timesheet_id": 1}'
        self.send_response(200)
        self.send_header("Content-Type", "application/json")
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)
    def log_message(self, *args):
        pass
server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
print(server.server_address[1], flush=True)
server.serve_forever()
)";

// A desktop-like tile: a grainy wallpaper, flat panels and rows of small dark "glyphs", so the PNG encoder
// works about as hard as on a real screen (a blank root would compress to almost nothing).
QImage desktopTile()
{
    QImage tile(640, 480, QImage::Format_RGB32);
    QRandomGenerator rng(7);
    for (int y = 0; y < tile.height(); ++y)
        for (int x = 0; x < tile.width(); ++x)
            tile.setPixel(x, y, qRgb(40 + x * 150 / tile.width() + rng.bounded(12), 60 + y * 120 / tile.height() + rng.bounded(12),
                                     140 + rng.bounded(12))); // a photo-like wallpaper
    QPainter painter(&tile);
    for (int panel = 0; panel < 6; ++panel) {
        const QRect r(rng.bounded(500), rng.bounded(380), 80 + rng.bounded(200), 60 + rng.bounded(150));
        painter.fillRect(r, QColor(230 + rng.bounded(25), 230 + rng.bounded(25), 230 + rng.bounded(25)));
        for (int line = r.top() + 6; line < r.bottom() - 8; line += 14)
            for (int x = r.left() + 6; x < r.right() - 6; x += 7)
                if (rng.bounded(5) != 0)
                    painter.fillRect(x, line + rng.bounded(3), 4 + rng.bounded(2), 6 + rng.bounded(3), QColor(20, 20, 30));
    }
    painter.end();
    return tile;
}

// Tiles the root window's background with the image. The connection stays open for the whole
// run: closing it would free the background pixmap.
class RootPainter
{
public:
    ~RootPainter()
    {
        if (m_display)
            XCloseDisplay(m_display);
    }
    bool paint(const QImage &tile)
    {
        if (!m_display)
            m_display = XOpenDisplay(nullptr);
        if (!m_display)
            return false;
        const int screen = DefaultScreen(m_display);
        const Window root = RootWindow(m_display, screen);
        if (DefaultDepth(m_display, screen) != 24)
            return false;
        QImage rgb = tile.convertToFormat(QImage::Format_RGB32); // 0xffRRGGBB, the server's 24-bit order
        XImage *image = XCreateImage(m_display, DefaultVisual(m_display, screen), 24, ZPixmap, 0,
                                     reinterpret_cast<char *>(rgb.bits()), rgb.width(), rgb.height(), 32,
                                     int(rgb.bytesPerLine()));
        const Pixmap pixmap = XCreatePixmap(m_display, root, rgb.width(), rgb.height(), 24);
        GC gc = XCreateGC(m_display, pixmap, 0, nullptr);
        XPutImage(m_display, pixmap, gc, image, 0, 0, 0, 0, rgb.width(), rgb.height());
        image->data = nullptr; // owned by the QImage
        XDestroyImage(image);
        XFreeGC(m_display, gc);
        XSetWindowBackgroundPixmap(m_display, root, pixmap);
        XClearWindow(m_display, root);
        XFreePixmap(m_display, pixmap);
        XSync(m_display, False);
        return true;
    }

private:
    Display *m_display = nullptr;
};

double median(QList<double> values)
{
    std::sort(values.begin(), values.end());
    return values.at(values.size() / 2);
}
} // namespace

class BenchQueueStep : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void queueStep_data();
    void queueStep();

    void cleanupTestCase();

private:
    bool restartLibrary(); // makes the library read the new layout
    QTemporaryDir config;
    std::unique_ptr<XServer> x;
    QProcess server;
    ScreenshotQueueService *q = nullptr;
    qint64 origin = 0;
    QString currentLayout;
    RootPainter root;
};

void BenchQueueStep::initTestCase()
{
    qunsetenv("WAYLAND_DISPLAY");
    qunsetenv("XDG_SESSION_TYPE");
    QString error;
    x = XServer::startDummy(&error);
    QVERIFY2(x, qPrintable(error));
    qputenv("DISPLAY", x->display().toLocal8Bit());
    server.start(QStringLiteral("python3"), {QStringLiteral("-c"), QString::fromLatin1(kServer)});
    QVERIFY(server.waitForStarted());
    QVERIFY(server.waitForReadyRead(10000));
    const int port = server.readLine().trimmed().toInt();
    QVERIFY(port > 0);
    signIn(config.path(), QStringLiteral("http://127.0.0.1:%1").arg(port));
    Clock::useVirtualTime();
    origin = Clock::currentMSecsSinceEpoch();
    q = ScreenshotQueueService::instance();
    q->initialize();
}

void BenchQueueStep::cleanupTestCase()
{
    server.kill();
    server.waitForFinished();
}

bool BenchQueueStep::restartLibrary()
{
    NativeScreenshotFFI *ffi = NativeScreenshotFFI::instance();
    if (!ffi || !ffi->initialize())
        return false;
    void *lib = dlopen(QFile::encodeName(NativeScreenshotFFI::_getLibraryPath()).constData(), RTLD_NOW | RTLD_NOLOAD);
    if (!lib)
        return false;
    reinterpret_cast<void (*)()>(dlsym(lib, "pixvane_cleanup"))();
    const bool ok = reinterpret_cast<int (*)()>(dlsym(lib, "pixvane_init"))() == 0;
    dlclose(lib);
    return ok;
}

void BenchQueueStep::queueStep_data()
{
    QTest::addColumn<QList<QRect>>("layout");
    QTest::addColumn<QString>("mode");
    const QList<QRect> fullHd{QRect(0, 0, 1920, 1080)};
    const QList<QRect> uhd{QRect(0, 0, 3840, 2160)};
    const QList<QRect> three{QRect(0, 0, 2560, 1440), QRect(2560, 0, 1920, 1080), QRect(4480, 0, 1920, 1080)};
    for (const QString mode : {"all", "active", "individual"}) {
        QTest::newRow(qPrintable("1920x1080 " + mode)) << fullHd << mode;
        QTest::newRow(qPrintable("3840x2160 " + mode)) << uhd << mode;
        QTest::newRow(qPrintable("2560x1440+1920x1080+1920x1080 " + mode)) << three << mode;
    }
}

void BenchQueueStep::queueStep()
{
    QFETCH(QList<QRect>, layout);
    QFETCH(QString, mode);
    const QString layoutName = QString(QTest::currentDataTag()).section(QLatin1Char(' '), 0, 0);
    if (layoutName != currentLayout) {
        QString error;
        QVERIFY2(x->setLayout(layout, &error), qPrintable(error));
        QVERIFY(root.paint(desktopTile())); // after the layout: the root window has its new size
        QVERIFY(restartLibrary());
        currentLayout = layoutName;
    }
    QVERIFY(x->movePointer(layout.first().x() + 100, layout.first().y() + 100));

    QVariantMap data{{"task_id", qint64(1)}, {"timesheet_id", qint64(1)}, {"total_spent_mins", qint64(1)},
                     {"time_captured", qint64(1)}, {"keystroke_count", qint64(1)}, {"mouseclick_count", qint64(1)},
                     {"mouse_movement_pixels", qint64(1)}, {"active_app", QStringLiteral("a")},
                     {"active_window_title", QStringLiteral("w")}, {"active_url", QVariant()},
                     {"idle_time_seconds", qint64(0)}, {"active_time_seconds", qint64(60)},
                     {"description", QStringLiteral("Activity tracked")}};
    QList<double> stalls;
    QList<double> captures;
    QString size;
    for (int round = 0; round < kRounds; ++round) {
        LogCapture log;
        QCoro::waitFor(q->queueScreenshot(data, mode, false));
        const qint64 toTick = 1000 - (Clock::currentMSecsSinceEpoch() - origin) % 1000;
        QElapsedTimer timer;
        timer.start();
        Clock::advance(std::chrono::milliseconds(toTick)); // returns when the upload waits on the network
        stalls << timer.nsecsElapsed() / 1e6;
        QTRY_VERIFY_WITH_TIMEOUT(log.contains(QStringLiteral("Screenshot uploaded successfully from queue")), 30000);
        // The same capture alone (library + Base64), to tell it apart from building the body.
        timer.restart();
        if (mode == QLatin1String("all"))
            QVERIFY(QCoro::waitFor(PixvaneService::captureScreenshot()));
        else if (mode == QLatin1String("active"))
            QVERIFY(QCoro::waitFor(PixvaneService::captureActiveMonitor()));
        else
            QVERIFY(QCoro::waitFor(PixvaneService::captureAllMonitorsIndividually()));
        captures << timer.nsecsElapsed() / 1e6;
        for (const QString &line : log.lines())
            if (line.startsWith(QLatin1String("Total request size: ")))
                size = line.section(QLatin1Char('('), 1).chopped(1);
    }
    std::printf("BENCH queue step %-30s %-10s stall median %6.1f ms (min %6.1f, max %6.1f); capture+Base64 alone "
                "median %6.1f ms; body %s\n",
                qPrintable(layoutName), qPrintable(mode), median(stalls), *std::min_element(stalls.begin(), stalls.end()),
                *std::max_element(stalls.begin(), stalls.end()), median(captures), qPrintable(size));
    std::fflush(stdout);
}

QTEST_MAIN(BenchQueueStep)
#include "bench_queue_step.moc"
