// A Wayland desktop where only rootless Xwayland is left (no compositor answering screencopy, no
// portal): no screenshot can be taken. The session goes on, nothing is uploaded, and the user is
// told why once per session. Real parts: a sway session, its Xwayland server and libpixvane.
#include "engine_test_env.h"
#include "sway_session.h"
#include "x_server.h"

#include "common/clock.h"
#include "log_capture.h"
#include "services/screenshot_queue_service.h"
#include "services/tracking_engine.h"

#include <QtTest>

using namespace std::chrono_literals;

namespace {

const QString kReason = QStringLiteral("Screen capture is not available in this Wayland session");
const QString kNotice = QStringLiteral("Screenshots are not possible in this session: ") + kReason;
const QString kUploadPath = QStringLiteral("/quorvel/api/timesheet/screenshot");
// The queue's line for a request that ended without an image, one per mode.
const QStringList kCaptureFailed{QStringLiteral("Failed to capture screenshot"),
                                 QStringLiteral("Failed to capture active monitor screenshot"),
                                 QStringLiteral("Failed to capture individual monitor screenshots")};

TrackingEngine *engine()
{
    return TrackingEngine::instance();
}

int exactLines(const LogCapture &log, const QStringList &texts)
{
    int n = 0;
    for (const QString &line : log.lines())
        n += texts.contains(line) ? 1 : 0;
    return n;
}

} // namespace

class TestEngineCaptureUnavailable : public QObject
{
    Q_OBJECT

    std::unique_ptr<SwaySession> sway;
    std::unique_ptr<XServer> xwayland;
    std::unique_ptr<EngineTestEnv> env;
    std::unique_ptr<LogCapture> capture; // made once the test runner has its message handler

    const LogCapture &log() const { return *capture; }

    int notices()
    {
        int n = 0;
        for (const QStringList &run : env->programs().runs(QStringLiteral("notify-send")))
            n += run.contains(kNotice) ? 1 : 0;
        return n;
    }

    int uploads()
    {
        int n = 0;
        for (const HttpTestServer::Request &request : env->server().requests())
            n += request.path == kUploadPath ? 1 : 0;
        return n;
    }

    // Ticks the queue until it has ended `count` requests without an image.
    bool awaitFailures(int count)
    {
        for (int tick = 0; tick < 3; ++tick)
            Clock::advance(1s);
        return QTest::qWaitFor([&] { return exactLines(log(), kCaptureFailed) >= count; }, 20000)
               && exactLines(log(), kCaptureFailed) == count;
    }

private slots:
    void initTestCase()
    {
        QString error;
        sway = SwaySession::start(&error);
        QVERIFY2(sway, qPrintable(error));
        xwayland = XServer::startRootlessXwayland(sway->clientEnvironment(), &error);
        QVERIFY2(xwayland, qPrintable(error));
        // A Wayland session whose compositor the library cannot reach, and no session bus (so no
        // portal): only the compatibility server is left.
        qputenv("WAYLAND_DISPLAY", "no-such-compositor");
        qputenv("XDG_SESSION_TYPE", "wayland");
        qputenv("XDG_RUNTIME_DIR", QFile::encodeName(sway->runtimeDir()));
        qputenv("DISPLAY", xwayland->display().toLocal8Bit());
        QDateTime origin = QDateTime::currentDateTime();
        origin.setTime(QTime(origin.time().hour(), origin.time().minute(), origin.time().second()));
        Clock::useVirtualTime(origin);
        capture = std::make_unique<LogCapture>();
        env = std::make_unique<EngineTestEnv>();
        env->setPreference(QStringLiteral("notifications_enabled"), true);
        env->server().setReply(kUploadPath, HttpTestServer::json(R"({"success": true, "timesheet_id": 42})"));
        QVERIFY(awaitTask(engine()->initialize()));
    }

    void cleanupTestCase()
    {
        if (engine()->isTimerRunning())
            awaitTask(engine()->stopTimer());
        Clock::useRealTime();
        env.reset();
        capture.reset();
    }

    // One session per mode, in this order: each is told once, however many screenshots fail.
    void toldOncePerSessionAndNothingUploaded_data()
    {
        QTest::addColumn<QString>("mode");
        QTest::newRow("all") << QStringLiteral("all");
        QTest::newRow("active") << QStringLiteral("active");
        QTest::newRow("individual") << QStringLiteral("individual");
    }

    void toldOncePerSessionAndNothingUploaded()
    {
        QFETCH(QString, mode);
        env->setSettings(QJsonObject{{QStringLiteral("screenshot_time_interval"), 1}, {QStringLiteral("capture_mode"), mode}});
        Clock::advance(32min); // past the settings cache, so the session fetches the new mode
        const int noticesBefore = notices();
        const int failuresBefore = exactLines(log(), kCaptureFailed);
        const int errorsBefore = EngineTestEnv::countLines(log(), QStringLiteral("Screenshot capture error: ") + kReason);
        const int noticeLinesBefore = EngineTestEnv::countLines(log(), kNotice);

        QVERIFY(awaitTask(engine()->startTimer(7, 3, QStringLiteral("Harbour"), QStringLiteral("Write report"))));
        Clock::advance(10s); // the first screenshot
        QVERIFY(awaitFailures(failuresBefore + 1));
        Clock::advance(60s); // a periodic one
        QVERIFY(awaitFailures(failuresBefore + 2));
        QVERIFY(awaitTask(engine()->stopTimer())); // and the last one
        QVERIFY(awaitFailures(failuresBefore + 3));

        QVERIFY(log().contains(QStringLiteral("Capture mode: ") + mode));
        QVERIFY(EngineTestEnv::countLines(log(), QStringLiteral("Screenshot capture error: ") + kReason) >= errorsBefore + 3);
        QCOMPARE(uploads(), 0);
        QCOMPARE(EngineTestEnv::countLines(log(), kNotice), noticeLinesBefore + 1);
        QTRY_COMPARE(notices(), noticesBefore + 1);
        QVERIFY(!engine()->isTimerRunning());
    }

    // A stop soon after a failed capture still takes the final screenshot, which alone could
    // carry that interval's counts; it fails too here, and the counts it could not send are
    // named in the log instead of vanishing.
    void stopSoonAfterAFailedCaptureTakesTheFinalOne()
    {
        env->setSettings(QJsonObject{{QStringLiteral("screenshot_time_interval"), 1}, {QStringLiteral("capture_mode"), QStringLiteral("all")}});
        Clock::advance(32min);
        const int failuresBefore = exactLines(log(), kCaptureFailed);
        const int finalsBefore = EngineTestEnv::countLines(log(), QStringLiteral("Final screenshot of the session"));
        const QString kCountsNotSent = QStringLiteral("No screenshot could be taken at the end of the session: its last activity counts");
        const int countsNotSentBefore = EngineTestEnv::countLines(log(), kCountsNotSent);
        QVERIFY(awaitTask(engine()->startTimer(7, 3, QStringLiteral("Harbour"), QStringLiteral("Write report"))));
        QSignalSpy finished(ScreenshotQueueService::instance(), &ScreenshotQueueService::requestFinished);
        Clock::advance(10s); // the first screenshot, taken by the queue at this tick or the next
        ScreenshotQueueService *queue = ScreenshotQueueService::instance();
        QVERIFY(QTest::qWaitFor([&] { return finished.count() > 0 || queue->queueLength() == 1; }, 20000));
        if (finished.count() == 0) {
            Clock::advance(1s);
            QVERIFY(finished.wait(20000));
        }
        QCOMPARE(exactLines(log(), kCaptureFailed), failuresBefore + 1);
        QVERIFY(awaitTask(engine()->stopTimer())); // a second after that capture
        QCOMPARE(EngineTestEnv::countLines(log(), QStringLiteral("Final screenshot of the session")), finalsBefore + 1);
        QVERIFY(awaitFailures(failuresBefore + 2));
        QVERIFY2(QTest::qWaitFor([&] { return EngineTestEnv::countLines(log(), kCountsNotSent) > countsNotSentBefore; }, 20000),
                 qPrintable(log().lines().join(QLatin1Char('\n')).right(2000)));
        QCOMPARE(uploads(), 0);
    }
};

QTEST_MAIN(TestEngineCaptureUnavailable)
#include "tst_engine_capture_unavailable.moc"
