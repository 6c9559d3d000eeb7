// NativeScreenshotFFI against the real libpixvane (bin/lib beside this executable) on an Xorg
// dummy server with two monitors side by side.
#include "log_capture.h"
#include "services/native_screenshot_ffi.h"
#include "pipeline_support.h"
#include "x_server.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <dlfcn.h>

using namespace PipelineSupport;

class TestNativeBinding : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void libraryPathOrder_data();
    void libraryPathOrder();
    void answersBeforeInitialize();
    void initializeStartsOnce();
    void captureAllMonitors();
    void captureMonitor_data();
    void captureMonitor();
    void monitorIndexOutOfRange_data();
    void monitorIndexOutOfRange();
    void errorRecordIsReportedAndGivenBack();
    void soundPathReachesPlayerAsUtf8();

private:
    NativeScreenshotFFI *ffi = nullptr;
    std::unique_ptr<XServer> x;
    std::unique_ptr<FakePlayer> player;
};

void TestNativeBinding::initTestCase()
{
    qunsetenv("WAYLAND_DISPLAY");
    qunsetenv("XDG_SESSION_TYPE");
    QString error;
    x = startDummyWithLayout({QRect(0, 0, 1920, 1080), QRect(1920, 0, 1280, 1024)}, &error);
    QVERIFY2(x, qPrintable(error));
    QVERIFY(x->movePointer(100, 100));
    player = std::make_unique<FakePlayer>();
    QVERIFY(player->isValid());
    ffi = NativeScreenshotFFI::instance(&error);
    QVERIFY2(ffi, qPrintable(error));
    QCOMPARE(NativeScreenshotFFI::instance(), ffi);
}

void TestNativeBinding::libraryPathOrder_data()
{
    QTest::addColumn<QStringList>("present"); // files made under the temporary root
    QTest::addColumn<QString>("expected");    // relative to the root, or the bare name

    const QString exeLib = QStringLiteral("exe/lib/libpixvane.so");
    const QString linuxLib = QStringLiteral("cwd/linux/lib/libpixvane.so");
    const QString buildLib = QStringLiteral("cwd/native/pixvane/build/libpixvane.so");
    QTest::newRow("beside executable wins over working dir") << QStringList{exeLib, linuxLib, buildLib} << exeLib;
    QTest::newRow("linux/lib before native build") << QStringList{linuxLib, buildLib} << linuxLib;
    QTest::newRow("native build only") << QStringList{buildLib} << buildLib;
    QTest::newRow("none: bare name") << QStringList{} << QStringLiteral("libpixvane.so");
    QTest::newRow("wrong folder ignored") << QStringList{QStringLiteral("exe/libpixvane.so")}
                                          << QStringLiteral("libpixvane.so");
}

void TestNativeBinding::libraryPathOrder()
{
    QFETCH(QStringList, present);
    QFETCH(QString, expected);
    QTemporaryDir root;
    QVERIFY(QDir(root.path()).mkpath(QStringLiteral("exe")));
    QVERIFY(QDir(root.path()).mkpath(QStringLiteral("cwd")));
    for (const QString &relative : present) {
        QVERIFY(QDir(root.path()).mkpath(QFileInfo(relative).path()));
        QFile file(root.filePath(relative));
        QVERIFY(file.open(QIODevice::WriteOnly)); // existence is all that counts: an empty file
    }
    const QString found = NativeScreenshotFFI::libraryPathFor(root.filePath(QStringLiteral("exe")),
                                                              root.filePath(QStringLiteral("cwd")));
    QCOMPARE(found, expected == QLatin1String("libpixvane.so") ? expected : root.filePath(expected));
}

void TestNativeBinding::answersBeforeInitialize()
{
    LogCapture log;
    QCOMPARE(ffi->getActiveMonitorIndex(), -1);
    QCOMPARE(ffi->getMonitorCount(), 0);
    QCOMPARE(ffi->isWayland(), false);
    QVERIFY(!ffi->captureAllMonitorsAsBase64());
    QVERIFY(!ffi->captureMonitorAsBase64(0));
    QTemporaryDir dir;
    const QString sound = dir.filePath(QStringLiteral("click.wav"));
    QFile(sound).open(QIODevice::WriteOnly);
    QCOMPARE(ffi->playWavFileAsync(sound), false);
    QCOMPARE(log.lines(), QStringList()); // nothing reached the library, nothing printed
    QTest::qWait(200);
    QCOMPARE(player->recorded(), QByteArray());
}

void TestNativeBinding::initializeStartsOnce()
{
    QVERIFY(ffi->initialize());
    QVERIFY(ffi->initialize());
    QCOMPARE(ffi->getMonitorCount(), 2);
    QCOMPARE(ffi->getActiveMonitorIndex(), 0);
    QCOMPARE(ffi->isWayland(), false);
}

void TestNativeBinding::captureAllMonitors()
{
    LogCapture log;
    const std::optional<QString> text = ffi->captureAllMonitorsAsBase64();
    QVERIFY(text);
    QCOMPARE(pngSize(*text), QSize(3200, 1080));
    const qsizetype bytes = QByteArray::fromBase64(text->toLatin1()).size();
    QVERIFY(log.contains(QStringLiteral("Screenshot captured: 3200x1080, size: %1 bytes").arg(bytes)));
}

void TestNativeBinding::captureMonitor_data()
{
    QTest::addColumn<int>("index");
    QTest::addColumn<QSize>("size");
    QTest::newRow("first") << 0 << QSize(1920, 1080);
    QTest::newRow("second") << 1 << QSize(1280, 1024);
}

void TestNativeBinding::captureMonitor()
{
    QFETCH(int, index);
    QFETCH(QSize, size);
    LogCapture log;
    const std::optional<QString> text = ffi->captureMonitorAsBase64(index);
    QVERIFY(text);
    QCOMPARE(pngSize(*text), size);
    QVERIFY(!log.anyContains(QStringLiteral("Screenshot captured:"))); // only the combined capture says so
}

void TestNativeBinding::monitorIndexOutOfRange_data()
{
    QTest::addColumn<int>("index");
    QTest::newRow("count") << 2;
    QTest::newRow("negative") << -1;
}

void TestNativeBinding::monitorIndexOutOfRange()
{
    QFETCH(int, index);
    LogCapture log;
    QVERIFY(!ffi->captureMonitorAsBase64(index));
    QCOMPARE(log.lines(), QStringList());
}

void TestNativeBinding::errorRecordIsReportedAndGivenBack()
{
    // Stop the library behind the binding's back (same loaded object), so that it answers with
    // its not-initialised error record while the binding still counts as started.
    const QByteArray path = QFile::encodeName(NativeScreenshotFFI::libraryPath());
    void *lib = dlopen(path.constData(), RTLD_NOW | RTLD_NOLOAD);
    QVERIFY2(lib, dlerror());
    auto cleanup = reinterpret_cast<void (*)()>(dlsym(lib, "pixvane_cleanup"));
    auto init = reinterpret_cast<int (*)()>(dlsym(lib, "pixvane_init"));
    QVERIFY(cleanup && init);
    cleanup();
    {
        LogCapture log;
        QVERIFY(!ffi->captureAllMonitorsAsBase64());
        QVERIFY(!ffi->captureMonitorAsBase64(0));
        QCOMPARE(log.lines(), QStringList({QStringLiteral("Screenshot capture error: Screenshot capture not initialized"),
                                           QStringLiteral("Screenshot capture error: Screenshot capture not initialized")}));
    }
    QCOMPARE(init(), 0);
    dlclose(lib);
    QVERIFY(ffi->captureMonitorAsBase64(1));
}

void TestNativeBinding::soundPathReachesPlayerAsUtf8()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("Verschluss äöü – 快门 $x;'q'.wav"));
    QVERIFY(QFile(path).open(QIODevice::WriteOnly));
    QVERIFY(ffi->playWavFileAsync(path));
    // The library plays on its own thread; the fake player records what it was given.
    QTRY_COMPARE(player->recorded(), path.toUtf8() + '\n');
}

QTEST_MAIN(TestNativeBinding)
#include "tst_native_binding.moc"
