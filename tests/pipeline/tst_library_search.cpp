// The binding when the library is not where the program looks, then appears. This executable is
// built away from bin/ so nothing lies beside it; the working directory is an empty temporary
// directory that the test fills step by step.
#include "log_capture.h"
#include "services/native_screenshot_ffi.h"
#include "pipeline_support.h"
#include "services/pixvane_service.h"
#include "x_server.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <QCoro/QCoroTask>

using namespace PipelineSupport;

class TestLibrarySearch : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void missingLibraryFailsEachOperation();
    void missingSoundAndLibrary();
    void libraryAppearsBeforeDisplay();
    void displayAppears();
    void cleanupTestCase();

private:
    QTemporaryDir work;
    QString oldCwd;
    std::unique_ptr<FakePlayer> player;
    std::unique_ptr<XServer> x;
};

void TestLibrarySearch::initTestCase()
{
    QVERIFY(!QFile::exists(QCoreApplication::applicationDirPath() + QStringLiteral("/lib/libpixvane.so")));
    QVERIFY(QFile::exists(qEnvironmentVariable("PIXVANE_BUILT_LIBRARY")));
    qunsetenv("DISPLAY");
    qunsetenv("WAYLAND_DISPLAY");
    qunsetenv("XDG_SESSION_TYPE");
    oldCwd = QDir::currentPath();
    QVERIFY(QDir::setCurrent(work.path()));
    player = std::make_unique<FakePlayer>();
}

void TestLibrarySearch::missingLibraryFailsEachOperation()
{
    QCOMPARE(NativeScreenshotFFI::libraryPath(), QStringLiteral("libpixvane.so"));
    QString error;
    QVERIFY(!NativeScreenshotFFI::instance(&error));
    QVERIFY2(error.contains(QLatin1String("libpixvane.so")), qPrintable(error));

    LogCapture log;
    QVERIFY(!QCoro::waitFor(PixvaneService::instance().captureScreenshot()));
    QVERIFY(!QCoro::waitFor(PixvaneService::instance().captureActiveMonitor()));
    QVERIFY(!QCoro::waitFor(PixvaneService::instance().captureAllMonitorsIndividually()));
    QCOMPARE(QCoro::waitFor(PixvaneService::instance().getActiveMonitorIndex()), 1);
    // Each operation tried to bind again and logged the loader's own words.
    QCOMPARE(log.lines(), QStringList({QStringLiteral("Error capturing screenshot: ") + error,
                                       QStringLiteral("Error capturing active monitor: ") + error,
                                       QStringLiteral("Error capturing monitors individually: ") + error,
                                       QStringLiteral("Error getting active monitor index: ") + error}));
}

void TestLibrarySearch::missingSoundAndLibrary()
{
    {
        LogCapture log;
        QCoro::waitFor(PixvaneService::instance().playShutterSound());
        QCOMPARE(log.lines(), QStringList({QStringLiteral("playShutterSound() called"),
                                           QStringLiteral("No camera sound file found")}));
    }
    QVERIFY(QDir().mkpath(QStringLiteral("assets/sounds")));
    QVERIFY(QFile::copy(qEnvironmentVariable("QUORVEL_SOURCE_DIR") + QStringLiteral("/assets/sounds/camera_shutter.wav"), QStringLiteral("assets/sounds/camera_shutter.wav")));
    const QString devSound = work.filePath(QStringLiteral("assets/sounds/camera_shutter.wav"));
    QString error;
    QVERIFY(!NativeScreenshotFFI::instance(&error));
    LogCapture log;
    QCoro::waitFor(PixvaneService::instance().playShutterSound());
    // A library that cannot be bound ends the attempt: no system command either.
    QCOMPARE(log.lines(), QStringList({QStringLiteral("playShutterSound() called"),
                                       QStringLiteral("Found camera sound in dev path: ") + devSound,
                                       QStringLiteral("Error playing sound: ") + error}));
    QTest::qWait(100);
    QCOMPARE(player->recorded(), QByteArray());
}

void TestLibrarySearch::libraryAppearsBeforeDisplay()
{
    QVERIFY(QDir().mkpath(QStringLiteral("native/pixvane/build")));
    QVERIFY(QFile::copy(qEnvironmentVariable("PIXVANE_BUILT_LIBRARY"), QStringLiteral("native/pixvane/build/libpixvane.so")));
    QCOMPARE(NativeScreenshotFFI::libraryPath(), work.filePath(QStringLiteral("native/pixvane/build/libpixvane.so")));
    LogCapture log;
    QVERIFY(!QCoro::waitFor(PixvaneService::instance().captureScreenshot()));
    QCOMPARE(log.lines(), QStringList{QStringLiteral("Failed to initialize native screenshot library")});
    QVERIFY(NativeScreenshotFFI::instance()); // bound now, only not started
}

void TestLibrarySearch::displayAppears()
{
    QString error;
    x = XServer::startXvfb(1024, 768, 24, true, &error);
    QVERIFY2(x, qPrintable(error));
    qputenv("DISPLAY", x->display().toLocal8Bit());
    LogCapture log;
    const std::optional<QString> image = QCoro::waitFor(PixvaneService::instance().captureScreenshot());
    QVERIFY(image);
    QCOMPARE(pngSize(*image), QSize(1024, 768));
    QVERIFY(log.contains(QStringLiteral("Native screenshot library initialized successfully")));
    QVERIFY(log.contains(QStringLiteral("Monitor count: 1")));
}

void TestLibrarySearch::cleanupTestCase()
{
    QDir::setCurrent(oldCwd);
}

QTEST_MAIN(TestLibrarySearch)
#include "tst_library_search.moc"
