/*
 * Checks the library's C interface with no display reachable. initTestCase loads the PixvaneLib
 * singleton once and clears DISPLAY and both Wayland variables, so every init in the later slots
 * fails. The export and link checks inspect the shared library file by running nm and readelf as
 * child processes. The behaviour checks call the library directly: records from an uninitialised
 * library, then how init sets is_wayland for each combination of Wayland variables.
 */
#include "pixvane_lib.h"
#include "stdout_capture.h"

#include <QProcess>
#include <QtTest>

// The library's C interface without any X server: exports, answers before init, record
// ownership, and how the desktop kind is detected when no display can be opened.
class TestPixvaneApi : public QObject
{
    Q_OBJECT
private:
    PixvaneLib *m_lib = nullptr;

    // Runs readelf with the given options followed by the library path. It returns an empty list
    // on a failed start, a timeout or a non-zero exit, so callers can treat isEmpty as failure.
    static QStringList readelf(const QStringList &args)
    {
        QProcess p;
        p.start(QStringLiteral("readelf"), args + QStringList{PixvaneLib::libraryPath()});
        if (!p.waitForFinished() || p.exitCode() != 0)
            return {};
        return QString::fromLocal8Bit(p.readAllStandardOutput()).split(QLatin1Char('\n'));
    }

private slots:
    void initTestCase()
    {
        m_lib = &PixvaneLib::get();
        // loadError is the failure message shown when the library could not be loaded.
        QVERIFY2(m_lib->loaded(), qPrintable(m_lib->loadError));
        // No display at all: every init fails.
        qunsetenv("DISPLAY");
        // Clearing the Wayland variables gives desktopDetection a known starting point. Each of
        // its rows then sets only the variables it names.
        qunsetenv("WAYLAND_DISPLAY");
        qunsetenv("XDG_SESSION_TYPE");
    }

    void exportsExactlyTheTenFunctions()
    {
        QProcess nm;
        // -D reads the dynamic symbol table. --defined-only drops the symbols the library imports
        // from its dependencies, so only its own exports are listed.
        nm.start(QStringLiteral("nm"), {QStringLiteral("-D"), QStringLiteral("--defined-only"), PixvaneLib::libraryPath()});
        QVERIFY(nm.waitForFinished());
        QCOMPARE(nm.exitCode(), 0);
        QStringList names;
        for (const QString &line : QString::fromLocal8Bit(nm.readAllStandardOutput()).split(QLatin1Char('\n'))) {
            const QStringList fields = line.split(QLatin1Char(' '), Qt::SkipEmptyParts);
            // Defined symbols print as address, type and name. Lines of any other shape, such as
            // the trailing empty line, are skipped.
            if (fields.size() == 3) {
                // Type T is a global symbol in the text section, so any exported data or weak
                // symbol fails here.
                QCOMPARE(fields[1], QStringLiteral("T")); // functions only
                names << fields[2];
            }
        }
        // Sorting makes the result independent of nm's output order. The expected list is written
        // in sorted order.
        names.sort();
        QCOMPARE(names, (QStringList{QStringLiteral("audio_play_async"), QStringLiteral("audio_play_wav"),
                                     QStringLiteral("pixvane_all_monitors"), QStringLiteral("pixvane_cleanup"),
                                     QStringLiteral("pixvane_free_result"),
                                     QStringLiteral("pixvane_get_active_monitor_index"),
                                     QStringLiteral("pixvane_get_monitor_count"), QStringLiteral("pixvane_init"),
                                     QStringLiteral("pixvane_is_wayland"), QStringLiteral("pixvane_monitor")}));
    }

    void linksOnlyDesktopLibraries()
    {
        const QStringList dynamic = readelf({QStringLiteral("-d")});
        QVERIFY(!dynamic.isEmpty());
        QStringList needed;
        QString soname;
        // readelf -d prints NEEDED and SONAME entries with the library name in square brackets;
        // the capture is the text inside them.
        static const QRegularExpression library(QStringLiteral("\\[(.*)\\]"));
        for (const QString &line : dynamic) {
            const QRegularExpressionMatch m = library.match(line);
            if (line.contains(QLatin1String("(NEEDED)")) && m.hasMatch())
                needed << m.captured(1);
            if (line.contains(QLatin1String("(SONAME)")) && m.hasMatch())
                soname = m.captured(1);
        }
        QCOMPARE(soname, QStringLiteral("libpixvane.so"));
        QVERIFY(needed.contains(QStringLiteral("libX11.so.6")));
        QVERIFY(needed.contains(QStringLiteral("libXrandr.so.2")));
        QVERIFY(needed.contains(QStringLiteral("libpng16.so.16")));
        // Beyond those three, the zlib that libpng itself uses, what every Wayland desktop has
        // (the compositor connection, the session bus for the portal, pixman for placing
        // outputs) and the C runtime.
        for (const QString &lib : needed) {
            // Versioned libraries are matched by prefix and the three Wayland-side libraries by
            // exact name. Any other entry fails, and its name is printed.
            const bool allowed = lib.startsWith(QLatin1String("libX11.")) || lib.startsWith(QLatin1String("libXrandr."))
                                 || lib.startsWith(QLatin1String("libpng16.")) || lib.startsWith(QLatin1String("libz."))
                                 || lib.startsWith(QLatin1String("libc."))
                                 || lib == QLatin1String("libwayland-client.so.0") || lib == QLatin1String("libdbus-1.so.3")
                                 || lib == QLatin1String("libpixman-1.so.0")
                                 || lib.startsWith(QLatin1String("libm.")) || lib.startsWith(QLatin1String("ld-linux"));
            QVERIFY2(allowed, qPrintable(lib));
        }
    }

    void answersBeforeInit()
    {
        // Calling cleanup first guarantees the uninitialised state whatever ran before.
        m_lib->cleanup(); // does nothing while not initialised
        StdoutCapture out;
        ScreenshotResult *all = m_lib->allMonitors();
        ScreenshotResult *one = m_lib->monitor(0);
        const int count = m_lib->monitorCount();
        const int active = m_lib->activeMonitor();
        const QByteArray printed = out.text();
        // Each error record is non-null, carries no pixel data and is handed back through
        // freeResult.
        for (ScreenshotResult *r : {all, one}) {
            QVERIFY(r);
            QCOMPARE(QByteArray(r->error), QByteArray("Screenshot capture not initialized"));
            QVERIFY(!r->data);
            QCOMPARE(r->size, 0u);
            QCOMPARE(r->width, 0);
            QCOMPARE(r->height, 0);
            m_lib->freeResult(r);
        }
        QCOMPARE(count, 0);
        QCOMPARE(active, -1);
        QCOMPARE(m_lib->isWayland(), 0);
        QCOMPARE(printed, QByteArray()); // nothing printed for these answers
        // A null record must be accepted by freeResult.
        m_lib->freeResult(nullptr);
    }

    void desktopDetection_data()
    {
        // Unset variables are given as a null QByteArray.
        QTest::addColumn<QByteArray>("waylandDisplay");
        QTest::addColumn<QByteArray>("sessionType");
        QTest::addColumn<int>("wayland");
        // The rows encode the rule: a non-empty WAYLAND_DISPLAY, or XDG_SESSION_TYPE exactly
        // "wayland", gives 1. An empty WAYLAND_DISPLAY, another letter case or a trailing space
        // gives 0.
        QTest::newRow("nothing set") << QByteArray() << QByteArray() << 0;
        QTest::newRow("WAYLAND_DISPLAY set") << QByteArray("wayland-0") << QByteArray() << 1;
        QTest::newRow("WAYLAND_DISPLAY empty, x11 session") << QByteArray("") << QByteArray("x11") << 0;
        QTest::newRow("session type wayland") << QByteArray() << QByteArray("wayland") << 1;
        QTest::newRow("session type Wayland, capital W") << QByteArray() << QByteArray("Wayland") << 0;
        QTest::newRow("session type wayland with a space") << QByteArray() << QByteArray("wayland ") << 0;
        QTest::newRow("both") << QByteArray("wayland-1") << QByteArray("wayland") << 1;
    }

    void desktopDetection()
    {
        QFETCH(QByteArray, waylandDisplay);
        QFETCH(QByteArray, sessionType);
        QFETCH(int, wayland);
        // isNull, not isEmpty, so the row with "" really sets WAYLAND_DISPLAY to an empty value.
        if (!waylandDisplay.isNull())
            qputenv("WAYLAND_DISPLAY", waylandDisplay);
        if (!sessionType.isNull())
            qputenv("XDG_SESSION_TYPE", sessionType);
        // No X server: init fails, and is_wayland tells which way it went.
        const int rc = m_lib->init();
        // Unset straight after init, before any check can return early, so later rows start clean.
        qunsetenv("WAYLAND_DISPLAY");
        qunsetenv("XDG_SESSION_TYPE");
        QCOMPARE(rc, -1);
        QCOMPARE(m_lib->isWayland(), wayland);
        // Still uninitialised, even with is_wayland set.
        ResultHolder record(m_lib->allMonitors());
        QCOMPARE(QByteArray(record->error), QByteArray("Screenshot capture not initialized"));
        QCOMPARE(m_lib->activeMonitor(), -1);
        QCOMPARE(m_lib->monitorCount(), 0);
    }
};

QTEST_GUILESS_MAIN(TestPixvaneApi)
#include "tst_pixvane_api.moc"
