// Every libpixvane call the program makes runs on the capture worker, never on the event loop:
// the library this executable finds beside it records the thread of each call and hands it on to
// the real library, on an Xorg dummy server with two monitors.
#include "pipeline_support.h"
#include "services/pixvane_service.h"
#include "x_server.h"

#include <QDir>
#include <QFile>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>

#include <QCoro/QCoroTask>

#include <unistd.h>

using namespace PipelineSupport;

class TestCaptureThread : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void everyCallOffTheLoop();

private:
    QTemporaryDir work;
    std::unique_ptr<XServer> x;
    std::unique_ptr<FakePlayer> player;
};

void TestCaptureThread::initTestCase()
{
    QVERIFY(QFile::exists(QCoreApplication::applicationDirPath() + QStringLiteral("/lib/libpixvane.so")));
    QVERIFY(QFile::exists(qEnvironmentVariable("PIXVANE_BUILT_LIBRARY")));
    qunsetenv("WAYLAND_DISPLAY");
    qunsetenv("XDG_SESSION_TYPE");
    qputenv("PIXVANE_CALL_RECORD", QFile::encodeName(work.filePath(QStringLiteral("calls"))));
    // The shutter sound of the source tree.
    QVERIFY(QDir::setCurrent(qEnvironmentVariable("QUORVEL_SOURCE_DIR")));
    QString error;
    x = startDummyWithLayout({QRect(0, 0, 1024, 768), QRect(1024, 0, 800, 600)}, &error);
    QVERIFY2(x, qPrintable(error));
    QVERIFY(x->movePointer(1100, 100));
    player = std::make_unique<FakePlayer>();
    QVERIFY(player->isValid());
}

void TestCaptureThread::everyCallOffTheLoop()
{
    PixvaneService &service = PixvaneService::instance();
    QCOMPARE(QCoro::waitFor(service.getActiveMonitorIndex()), 2); // the first call starts the library
    QVERIFY(QCoro::waitFor(service.captureScreenshot()));
    QVERIFY(QCoro::waitFor(service.captureActiveMonitor()));
    const std::optional<QList<MonitorImage>> each = QCoro::waitFor(service.captureAllMonitorsIndividually());
    QVERIFY(each);
    QCOMPARE(each->size(), 2);
    QCoro::waitFor(service.playShutterSound());
    QTRY_COMPARE(player->calls().size(), 1); // the library's sound thread ran

    QFile record(work.filePath(QStringLiteral("calls")));
    QVERIFY(record.open(QIODevice::ReadOnly));
    QSet<QString> called;
    QSet<QString> threads;
    const QString loopThread = QString::number(gettid());
    while (!record.atEnd()) {
        const QStringList call = QString::fromLatin1(record.readLine().trimmed()).split(QLatin1Char(' '));
        QCOMPARE(call.size(), 2);
        QVERIFY2(call[1] != loopThread, qPrintable(call[0] + QStringLiteral(" ran on the event loop")));
        called.insert(call[0]);
        threads.insert(call[1]);
    }
    const QSet<QString> expected{QStringLiteral("pixvane_init"), QStringLiteral("pixvane_is_wayland"),
                                 QStringLiteral("pixvane_get_monitor_count"), QStringLiteral("pixvane_get_active_monitor_index"),
                                 QStringLiteral("pixvane_all_monitors"), QStringLiteral("pixvane_monitor"),
                                 QStringLiteral("pixvane_free_result"), QStringLiteral("audio_play_async")};
    QCOMPARE(called, expected);
    QCOMPARE(threads.size(), 1); // one worker, as the library wants
}

QTEST_MAIN(TestCaptureThread)
#include "tst_capture_thread.moc"
