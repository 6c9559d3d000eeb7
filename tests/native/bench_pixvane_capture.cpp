#include "desktop_image.h"
#include "pixvane_lib.h"
#include "stdout_capture.h"
#include "x_root.h"
#include "x_server.h"

#include <QElapsedTimer>
#include <QFileInfo>
#include <QtTest>

#include <algorithm>

// Xlib after Qt: its macros (None, Bool, ...) clash with Qt's names.
#include "ximage_png.h"
#include <X11/Xutil.h>
#include <png.h>
#include <zlib.h>

// Capture speed on an Xorg dummy screen holding a desktop-like picture, against scrot on the
// same screen. Phases are timed with the library's own encoder; the total is the real call.
class BenchPixvaneCapture : public QObject
{
    Q_OBJECT
private:
    static constexpr int kRuns = 9;
    std::unique_ptr<XServer> m_server;

    static double median(QList<double> values)
    {
        std::sort(values.begin(), values.end());
        return values.isEmpty() ? 0 : values[values.size() / 2];
    }

    static double ms(const QElapsedTimer &timer) { return timer.nsecsElapsed() / 1e6; }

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
    }

    void cleanupTestCase() { PixvaneLib::get().cleanup(); }

    void capture_data()
    {
        QTest::addColumn<QList<QRect>>("layout");
        QTest::newRow("1920x1080") << QList<QRect>{QRect(0, 0, 1920, 1080)};
        QTest::newRow("3840x2160") << QList<QRect>{QRect(0, 0, 3840, 2160)};
        QTest::newRow("2560x1440+1920x1080+1920x1080")
            << QList<QRect>{QRect(0, 0, 2560, 1440), QRect(2560, 0, 1920, 1080), QRect(4480, 0, 1920, 1080)};
    }

    void capture()
    {
        QFETCH(QList<QRect>, layout);
        PixvaneLib &lib = PixvaneLib::get();
        lib.cleanup();
        QString error;
        QVERIFY2(m_server->setLayout(layout, &error), qPrintable(error));
        QRect area;
        for (const QRect &m : layout)
            area |= m;
        QVERIFY(XRoot::paintImage(m_server->display(), makeDesktopImage(area.size())));
        QVERIFY(m_server->movePointer(layout[0].center().x(), layout[0].center().y()));
        QCOMPARE(lib.init(), 0);

        // Phases, with the same calls the library makes and one reused workspace.
        Display *display = XOpenDisplay(m_server->display().toLocal8Bit().constData());
        QVERIFY(display);
        PngWorkspace workspace;
        QList<double> grab, frame, encode;
        size_t pngBytes = 0;
        const int stripRows = strip_rows_for_width(area.width());
        for (int i = 0; i < kRuns; ++i) {
            QElapsedTimer t;
            double grabMs = 0, frameMs = 0, encodeMs = 0;
            PngStream stream;
            t.start();
            QVERIFY(png_stream_begin(stream, workspace, area.width(), area.height(), png_capture_settings()));
            encodeMs += ms(t);
            for (int top = 0; top < area.height(); top += stripRows) {
                t.restart();
                XImage *strip = XGetImage(display, DefaultRootWindow(display), area.x(), area.y() + top,
                                          unsigned(area.width()), unsigned(qMin(stripRows, area.height() - top)),
                                          AllPlanes, ZPixmap);
                grabMs += ms(t);
                QVERIFY(strip);
                t.restart();
                draw_highlight_border_rows(strip, layout[0].x(), layout[0].y(), layout[0].width(),
                                           layout[0].height(), area.x(), area.y(), 6, area.width(), area.height(), top);
                frameMs += ms(t);
                t.restart();
                QVERIFY(png_stream_write_rows(stream, strip));
                encodeMs += ms(t);
                XDestroyImage(strip);
            }
            t.restart();
            QVERIFY(png_stream_finish(stream));
            encodeMs += ms(t);
            grab << grabMs;
            frame << frameMs;
            encode << encodeMs;
            pngBytes = workspace.png.size;
        }
        {
            // Encoder candidates and libpng's defaults on this very image, and one whole-area request.
            QElapsedTimer t;
            t.start();
            XImage *image = XGetImage(display, DefaultRootWindow(display), area.x(), area.y(), unsigned(area.width()),
                                      unsigned(area.height()), AllPlanes, ZPixmap);
            qInfo("  one whole-area XGetImage: %.1f ms", ms(t));
            QVERIFY(image);
            draw_highlight_border_on_ximage(image, layout[0].x(), layout[0].y(), layout[0].width(),
                                            layout[0].height(), area.x(), area.y(), 6);
            struct Candidate { const char *name; PngSettings settings; };
            const Candidate candidates[] = {
                {"libpng defaults", png_default_settings()},
                {"level 1 UP filtered", {false, 1, PNG_FILTER_UP, Z_FILTERED}},
                {"level 1 UP memlevel 9", {false, 1, PNG_FILTER_UP, Z_FILTERED, 9}},
                {"level 1 UP rle", {false, 1, PNG_FILTER_UP, Z_RLE}},
                {"level 1 UP huffman", {false, 1, PNG_FILTER_UP, Z_HUFFMAN_ONLY}},
                {"level 1 SUB filtered", {false, 1, PNG_FILTER_SUB, Z_FILTERED}},
                {"level 1 NONE filtered", {false, 1, PNG_FILTER_NONE, Z_FILTERED}},
                {"level 2 UP filtered", {false, 2, PNG_FILTER_UP, Z_FILTERED}},
                {"level 3 UP filtered", {false, 3, PNG_FILTER_UP, Z_FILTERED}},
            };
            PngWorkspace scratch;
            size_t defaultBytes = 0;
            for (const Candidate &c : candidates) {
                t.restart();
                QVERIFY(ximage_to_png(image, scratch, c.settings));
                const double took = ms(t);
                if (!defaultBytes)
                    defaultBytes = scratch.png.size;
                qInfo("  encoder %-22s %8.1f ms %10zu bytes (%.3f x defaults)", c.name, took, scratch.png.size,
                      double(scratch.png.size) / double(defaultBytes));
            }
            png_workspace_release(scratch);
            XDestroyImage(image);
            qInfo("  PNG size: %zu bytes, libpng defaults %zu bytes, ratio %.3f", pngBytes, defaultBytes,
                  double(pngBytes) / double(defaultBytes));
            QVERIFY2(double(pngBytes) <= 1.10 * double(defaultBytes),
                     qPrintable(QStringLiteral("PNG %1 bytes, libpng defaults %2").arg(pngBytes).arg(defaultBytes)));
        }
        png_workspace_release(workspace);
        XCloseDisplay(display);

        // The real call, end to end (its progress lines go to a file).
        QList<double> total;
        quint32 recordBytes = 0;
        {
            StdoutCapture quiet;
            for (int i = 0; i < kRuns; ++i) {
                QElapsedTimer t;
                t.start();
                ScreenshotResult *result = lib.allMonitors();
                total << ms(t);
                if (!result || result->error) {
                    lib.freeResult(result);
                    break;
                }
                recordBytes = result->size;
                lib.freeResult(result);
            }
        }
        QCOMPARE(total.size(), kRuns);

        // scrot, whole process, same screen.
        QTemporaryDir dir;
        const QString shot = dir.filePath(QStringLiteral("scrot.png"));
        QList<double> scrot;
        for (int i = 0; i < 5; ++i) {
            QElapsedTimer t;
            t.start();
            QVERIFY(m_server->run(QStringLiteral("scrot"), {QStringLiteral("-o"), shot}));
            scrot << ms(t);
        }
        const qint64 scrotBytes = QFileInfo(shot).size();
        const double ratio = median(total) / median(scrot);
        qInfo("%s: capture %.1f ms, frame %.1f ms, encode %.1f ms, total %.1f ms, PNG %u bytes (phases %zu); "
              "scrot %.1f ms, %lld bytes; total/scrot %.3f",
              QTest::currentDataTag(), median(grab), median(frame), median(encode), median(total), recordBytes, pngBytes,
              median(scrot), scrotBytes, ratio);
        QVERIFY2(ratio <= 0.30, qPrintable(QStringLiteral("total/scrot %1").arg(ratio)));
    }
};

QTEST_MAIN(BenchPixvaneCapture)
#include "bench_pixvane_capture.moc"
