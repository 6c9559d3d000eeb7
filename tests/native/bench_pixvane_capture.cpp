#include "desktop_image.h"
#include "pixvane_lib.h"
#include "process_memory.h"
#include "stdout_capture.h"
#include "x_root.h"
#include "x_server.h"

#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QtTest>

#include <algorithm>
#include <ctime>
#include <sys/resource.h>

// Xlib after Qt: its macros (None, Bool, ...) clash with Qt's names.
#include "png_band_encoder.h"
#include "ximage_png.h"
#include <X11/Xutil.h>
#include <png.h>
#include <zlib.h>

// Capture speed on an Xorg dummy screen holding a desktop-like picture (text panes and a
// photo-like fifth), against scrot on the same screen: the library's whole call, in wall and
// CPU time, and its encoders side by side on the very image. Memory: the peak a capture adds and
// the resident size over 1,000 captures. Figures are noisy on a shared machine: medians of
// several runs, with the CPU time that does not depend on the load of other processes.
namespace {

double median(QList<double> values)
{
    std::sort(values.begin(), values.end());
    return values.isEmpty() ? 0 : values[values.size() / 2];
}

double ms(const QElapsedTimer &timer)
{
    return timer.nsecsElapsed() / 1e6;
}

// CPU time of every thread of this process, workers included, in milliseconds.
double processCpuMs()
{
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
}

// CPU time of the children waited for so far, in milliseconds.
double childrenCpuMs()
{
    rusage usage{};
    getrusage(RUSAGE_CHILDREN, &usage);
    return (usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1e3
           + (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e3;
}

} // namespace

class BenchPixvaneCapture : public QObject
{
    Q_OBJECT
private:
    static constexpr int kRuns = 9;
    std::unique_ptr<XServer> m_server;

    // Applies the layout, paints the desktop and starts the library on it.
    QRect prepare(const QList<QRect> &layout)
    {
        PixvaneLib &lib = PixvaneLib::get();
        lib.cleanup();
        QString error;
        if (!m_server->setLayout(layout, &error)) {
            qWarning() << error;
            return {};
        }
        QRect area;
        for (const QRect &m : layout)
            area |= m;
        if (!XRoot::paintImage(m_server->display(), makeDesktopImage(area.size()))
            || !m_server->movePointer(layout[0].center().x(), layout[0].center().y()) || lib.init() != 0)
            return {};
        return area;
    }

    static QList<QRect> threeMonitors()
    {
        return {QRect(0, 0, 2560, 1440), QRect(2560, 0, 1920, 1080), QRect(4480, 0, 1920, 1080)};
    }

private slots:
    void initTestCase()
    {
        QVERIFY2(PixvaneLib::get().loaded(), qPrintable(PixvaneLib::get().loadError));
        QString error;
        m_server = XServer::startDummy(&error);
        QVERIFY2(m_server, qPrintable(error));
        qputenv("DISPLAY", m_server->display().toLocal8Bit());
        qunsetenv("WAYLAND_DISPLAY");
        qunsetenv("XDG_SESSION_TYPE");
        qInfo("usable cores: %d", usable_cores());
    }

    void cleanupTestCase() { PixvaneLib::get().cleanup(); }

    void capture_data()
    {
        QTest::addColumn<QList<QRect>>("layout");
        QTest::newRow("1920x1080") << QList<QRect>{QRect(0, 0, 1920, 1080)};
        QTest::newRow("3840x2160") << QList<QRect>{QRect(0, 0, 3840, 2160)};
        QTest::newRow("2560x1440+1920x1080+1920x1080") << threeMonitors();
    }

    void capture()
    {
        QFETCH(QList<QRect>, layout);
        PixvaneLib &lib = PixvaneLib::get();
        const QRect area = prepare(layout);
        QVERIFY(area.isValid());

        // The encoders on one whole-area image: libpng's defaults (the size to stay near), the
        // band encoder on one thread and on every usable core.
        size_t defaultBytes = 0;
        {
            Display *display = XOpenDisplay(m_server->display().toLocal8Bit().constData());
            QVERIFY(display);
            XImage *image = XGetImage(display, DefaultRootWindow(display), area.x(), area.y(), unsigned(area.width()),
                                      unsigned(area.height()), AllPlanes, ZPixmap);
            QVERIFY(image);
            PngWorkspace workspace;
            QElapsedTimer t;
            t.start();
            double cpu = processCpuMs();
            QVERIFY(ximage_to_png(image, workspace, png_default_settings()));
            defaultBytes = workspace.png.size;
            qInfo("  encoder libpng defaults        %8.1f ms wall %8.1f ms CPU %10zu bytes", ms(t),
                  processCpuMs() - cpu, defaultBytes);
            png_workspace_release(workspace);
            for (const int threads : {1, usable_cores()}) {
                PngBandEncoder encoder(threads);
                QList<double> wall, cpus;
                for (int i = 0; i < 3; ++i) {
                    t.restart();
                    cpu = processCpuMs();
                    QVERIFY(encoder.begin(area.width(), area.height()));
                    QVERIFY(encoder.add_rows(image));
                    QVERIFY(encoder.finish());
                    wall << ms(t);
                    cpus << processCpuMs() - cpu;
                }
                qInfo("  encoder bands, %d thread(s)    %8.1f ms wall %8.1f ms CPU %10zu bytes (%.3f x defaults)",
                      threads, median(wall), median(cpus), encoder.png().size,
                      double(encoder.png().size) / double(defaultBytes));
            }
            XDestroyImage(image);
            XCloseDisplay(display);
        }

        // The real call, end to end (its progress lines go to a file).
        QList<double> wall, cpu;
        quint32 pngBytes = 0;
        {
            StdoutCapture quiet;
            for (int i = 0; i < kRuns; ++i) {
                QElapsedTimer t;
                t.start();
                const double cpuBefore = processCpuMs();
                ResultHolder result(lib.allMonitors());
                wall << ms(t);
                cpu << processCpuMs() - cpuBefore;
                if (!result.get() || result->error)
                    break;
                pngBytes = result->size;
            }
        }
        QCOMPARE(wall.size(), kRuns);

        // scrot, whole process, same screen.
        QTemporaryDir dir;
        const QString shot = dir.filePath(QStringLiteral("scrot.png"));
        QList<double> scrotWall, scrotCpu;
        for (int i = 0; i < 5; ++i) {
            QElapsedTimer t;
            t.start();
            const double cpuBefore = childrenCpuMs();
            QVERIFY(m_server->run(QStringLiteral("scrot"), {QStringLiteral("-o"), shot}));
            scrotWall << ms(t);
            scrotCpu << childrenCpuMs() - cpuBefore;
        }
        const qint64 scrotBytes = QFileInfo(shot).size();
        const double ratio = median(wall) / median(scrotWall);
        const double sizeRatio = double(pngBytes) / double(defaultBytes);
        qInfo("%s: pixvane %.1f ms wall, %.1f ms CPU, PNG %u bytes (%.3f x libpng defaults); scrot %.1f ms wall, "
              "%.1f ms CPU, %lld bytes; wall pixvane/scrot %.3f, CPU pixvane/scrot %.3f",
              QTest::currentDataTag(), median(wall), median(cpu), pngBytes, sizeRatio, median(scrotWall),
              median(scrotCpu), scrotBytes, ratio, median(cpu) / median(scrotCpu));
        QVERIFY2(sizeRatio <= 1.10, qPrintable(QStringLiteral("PNG %1 x libpng defaults").arg(sizeRatio)));
        QVERIFY2(ratio <= 0.20, qPrintable(QStringLiteral("wall pixvane/scrot %1").arg(ratio)));
    }

    // What one three-monitor capture adds at its peak (the library's buffers and the record),
    // and that 1,000 captures leave the resident size where 100 left it.
    void memory()
    {
        PixvaneLib &lib = PixvaneLib::get();
        const QRect area = prepare(threeMonitors());
        QVERIFY(area.isValid());
        const double rawKiB = double(area.width()) * area.height() * 4 / 1024;
        qint64 before = 0, firstPeak = 0, steadyPeak = 0, rssAt100 = 0, rssAt1000 = 0;
        {
            StdoutCapture quiet; // the library's progress lines
            before = statusKiB("VmRSS:");
            QVERIFY(resetPeak());
            {
                ResultHolder first(lib.allMonitors());
                QVERIFY(first.get() && !first->error);
            }
            firstPeak = statusKiB("VmHWM:") - before;
            for (int i = 1; i <= 1000; ++i) {
                if (i == 500)
                    QVERIFY(resetPeak());
                ResultHolder result(lib.allMonitors());
                QVERIFY(result.get() && !result->error);
                if (i == 100)
                    rssAt100 = statusKiB("VmRSS:");
            }
            steadyPeak = statusKiB("VmHWM:") - before;
            rssAt1000 = statusKiB("VmRSS:");
        }
        qInfo("three monitors (%d x %d, raw %.0f KiB): peak extra %lld KiB on the first capture (%.2f x raw), "
              "%lld KiB in steady use (%.2f x raw); resident after 100 captures %lld KiB, after 1000 %lld KiB",
              area.width(), area.height(), rawKiB, firstPeak, firstPeak / rawKiB, steadyPeak, steadyPeak / rawKiB,
              rssAt100, rssAt1000);
        QVERIFY(firstPeak <= 3 * rawKiB);
        QVERIFY(steadyPeak <= 3 * rawKiB);
        QVERIFY2(rssAt1000 - rssAt100 <= 1024, qPrintable(QStringLiteral("grew by %1 KiB").arg(rssAt1000 - rssAt100)));
    }
};

QTEST_MAIN(BenchPixvaneCapture)
#include "bench_pixvane_capture.moc"
