// PixvaneService's capture modes and native shutter sound against the real libpixvane on an
// Xorg dummy server with three monitors of different sizes.
#include "log_capture.h"
#include "pipeline_support.h"
#include "services/pixvane_service.h"
#include "x_server.h"

#include <QCoreApplication>
#include <QTest>

#include <QCoro/QCoroTask>

using namespace PipelineSupport;

namespace {
const QList<QRect> kLayout{QRect(0, 0, 1280, 1024), QRect(1280, 0, 1024, 768), QRect(2304, 0, 800, 600)};
}

class TestPixvaneService : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void firstCaptureStartsLibrary();
    void activeMonitor_data();
    void activeMonitor();
    void everyMonitorInOrder();
    void nativeShutterSound();
    void pointerOnNoMonitor(); // last: it changes the layout under the started library

private:
    std::unique_ptr<XServer> x;
    std::unique_ptr<FakePlayer> player;
};

void TestPixvaneService::initTestCase()
{
    qunsetenv("WAYLAND_DISPLAY");
    qunsetenv("XDG_SESSION_TYPE");
    QString error;
    x = startDummyWithLayout(kLayout, &error);
    QVERIFY2(x, qPrintable(error));
    QVERIFY(x->movePointer(1500, 300));
    player = std::make_unique<FakePlayer>();
    QVERIFY(player->isValid());
}

void TestPixvaneService::firstCaptureStartsLibrary()
{
    const QStringList startLines{QStringLiteral("Native screenshot library initialized successfully"),
                                 QStringLiteral("Running on Wayland: false"), QStringLiteral("Monitor count: 3")};
    {
        LogCapture log;
        const std::optional<QString> image = QCoro::waitFor(PixvaneService::instance().captureScreenshot());
        QVERIFY(image);
        QCOMPARE(pngSize(*image), QSize(3104, 1024));
        for (const QString &line : startLines)
            QVERIFY2(log.contains(line), qPrintable(line));
        QVERIFY(log.contains(QStringLiteral("Screenshot captured successfully via native library")));
    }
    LogCapture log;
    QVERIFY(QCoro::waitFor(PixvaneService::instance().captureScreenshot()));
    for (const QString &line : startLines)
        QVERIFY2(!log.contains(line), qPrintable(line)); // started once only
}

void TestPixvaneService::activeMonitor_data()
{
    QTest::addColumn<QPoint>("pointer");
    QTest::addColumn<int>("number");
    QTest::addColumn<QSize>("size");
    QTest::newRow("first") << QPoint(10, 1000) << 1 << QSize(1280, 1024);
    QTest::newRow("second") << QPoint(1500, 300) << 2 << QSize(1024, 768);
    QTest::newRow("third, last pixel") << QPoint(3103, 599) << 3 << QSize(800, 600);
}

void TestPixvaneService::activeMonitor()
{
    QFETCH(QPoint, pointer);
    QFETCH(int, number);
    QFETCH(QSize, size);
    QVERIFY(x->movePointer(pointer.x(), pointer.y()));
    QCOMPARE(QCoro::waitFor(PixvaneService::instance().getActiveMonitorIndex()), number);
    LogCapture log;
    const std::optional<MonitorImage> image = QCoro::waitFor(PixvaneService::instance().captureActiveMonitor());
    QVERIFY(image);
    QCOMPARE(image->monitor, number);
    QCOMPARE(pngSize(image->image), size);
    QVERIFY(log.contains(QStringLiteral("Capturing active monitor: %1").arg(number - 1)));
}

void TestPixvaneService::everyMonitorInOrder()
{
    QVERIFY(x->movePointer(2400, 100));
    LogCapture log;
    const std::optional<QList<MonitorImage>> images = QCoro::waitFor(PixvaneService::instance().captureAllMonitorsIndividually());
    QVERIFY(images);
    QCOMPARE(images->size(), 3);
    for (int i = 0; i < 3; ++i) {
        QCOMPARE(images->at(i).monitor, i + 1);
        QCOMPARE(pngSize(images->at(i).image), kLayout[i].size());
    }
    QCOMPARE(log.lines().first(), QStringLiteral("Capturing 3 monitors individually"));
    QVERIFY(log.contains(QStringLiteral("Captured monitor 1")));
    QVERIFY(log.contains(QStringLiteral("Captured monitor 3")));
}

void TestPixvaneService::nativeShutterSound()
{
    // The library is started, so the sound goes to its playing thread; the installed copy in
    // the build tree is found first.
    const QString installed = QCoreApplication::applicationDirPath()
                              + QStringLiteral("/data/quorvel_assets/assets/sounds/camera_shutter.wav");
    LogCapture log;
    QCoro::waitFor(PixvaneService::instance().playShutterSound());
    QCOMPARE(log.lines().mid(0, 2), QStringList({QStringLiteral("playShutterSound() called"),
                                                 QStringLiteral("Found camera sound: ") + installed}));
    QVERIFY(log.contains(QStringLiteral("Camera shutter sound played successfully via native FFI")));
    QVERIFY(!log.anyContains(QStringLiteral("Fallback")));
    QTRY_COMPARE(player->calls(), QStringList{installed});
}

void TestPixvaneService::pointerOnNoMonitor()
{
    // Xorg keeps the pointer on a lit CRTC, so the gap is made by growing the second monitor after
    // the library has read the layout: the pointer then sits where the library knows no monitor.
    QString error;
    QVERIFY2(x->setLayout({kLayout[0], QRect(1280, 0, 1024, 1024), kLayout[2]}, &error), qPrintable(error));
    QVERIFY(x->movePointer(1500, 900));
    QCOMPARE(QCoro::waitFor(PixvaneService::instance().getActiveMonitorIndex()), 0);
    LogCapture log;
    QVERIFY(!QCoro::waitFor(PixvaneService::instance().captureActiveMonitor()));
    QVERIFY(log.contains(QStringLiteral("Could not determine active monitor")));
    const std::optional<QList<MonitorImage>> images = QCoro::waitFor(PixvaneService::instance().captureAllMonitorsIndividually());
    QVERIFY(images);
    QCOMPARE(images->size(), 3);
}

QTEST_MAIN(TestPixvaneService)
#include "tst_pixvane_service.moc"
