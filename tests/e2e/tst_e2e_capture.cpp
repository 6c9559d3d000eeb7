// The screenshot queue end to end: real captures by libpixvane on an Xorg dummy server with two
// monitors, uploaded through ApiService to the real quorvel-server program, and checked in the
// files the server stored. The queue's one-second tick runs in virtual time; network answers
// are waited for in real time.
#include "http_test_server.h"
#include "organisation_seed.h"
#include "program_sign_in.h"
#include "common/clock.h"
#include "log_capture.h"
#include "platform/preferences_store.h"
#include "sample_upload.h"
#include "server_process.h"
#include "services/api_service.h"
#include "services/screenshot_queue_service.h"
#include "x_server.h"

#include <QDateTime>
#include <QImage>
#include <QJsonArray>
#include <QJsonObject>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

using namespace std::chrono_literals;

namespace {

// Side by side, the second taller than the first: the combined image has a strip under the
// first monitor that belongs to no monitor.
const QList<QRect> kMonitors{QRect(0, 0, 1600, 900), QRect(1600, 0, 1280, 1024)};
const QColor kRoot(30, 90, 140);

using Outcome = ScreenshotQueueService::Outcome;

struct Handback
{
    qint64 timesheetId = 0;
    qint64 taskId = 0;
    qint64 timeCaptured = 0;
};

using Shots = QList<std::pair<QSize, int>>; // size and monitor number (0: none) per stored file

} // namespace

class TestE2eCapture : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void everyModeReachesTheServer_data();
    void everyModeReachesTheServer();
    void laterUploadsUseTheReturnedTimesheet();
    void uploadsFailedDuringAnOutageAreReplayedLater();

private:
    ScreenshotUpload uploadData(qint64 timesheetId, qint64 spentMins, qint64 captured, bool isFirst) const;
    // Queues one request, ticks the queue and waits until it is done; true when it uploaded.
    bool runRequest(const ScreenshotUpload &upload, const QString &mode, bool isFirst = false);
    // The same, answering how the request ended (none when it did not end).
    std::optional<Outcome> outcomeOf(const ScreenshotUpload &upload, const QString &mode, bool isFirst = false);
    std::optional<ServerProcess::Timesheet> sheet(qint64 id);

    QTemporaryDir home;
    std::unique_ptr<XServer> x;
    std::unique_ptr<ServerProcess> server;
    OrganisationSeed org;
    std::unique_ptr<LogCapture> log;
    ScreenshotQueueService *queue = nullptr;
    QList<Handback> handbacks;
};

void TestE2eCapture::initTestCase()
{
    QVERIFY(home.isValid());
    qputenv("HOME", QFile::encodeName(home.path()));
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(home.filePath(QStringLiteral("config"))));
    qputenv("XDG_DATA_HOME", QFile::encodeName(home.filePath(QStringLiteral("share"))));
    qunsetenv("WAYLAND_DISPLAY");
    qunsetenv("XDG_SESSION_TYPE");
    PreferencesStore::instance().reload();

    QString error;
    x = XServer::startDummy(&error);
    QVERIFY2(x, qPrintable(error));
    QVERIFY2(x->setLayout(kMonitors, &error), qPrintable(error));
    QVERIFY(x->paintRoot(kRoot));
    qputenv("DISPLAY", x->display().toLocal8Bit());

    server = std::make_unique<ServerProcess>(home.filePath(QStringLiteral("server-data")));
    QVERIFY2(org.create(*server, &error), qPrintable(error));
    QVERIFY2(server->start(&error), qPrintable(error));

    QVERIFY2(signInAsProgram(server->baseUrl(), org, &error), qPrintable(error));

    Clock::useVirtualTime(QDateTime::currentDateTime());
    queue = ScreenshotQueueService::instance();
    connect(queue, &ScreenshotQueueService::timesheetCreated, this, [this](qint64 timesheetId, const ScreenshotUpload &upload) {
        handbacks.append({timesheetId, upload.taskId, upload.timeCaptured});
    });
    queue->initialize();
}

void TestE2eCapture::cleanupTestCase()
{
    if (queue)
        disconnect(queue, nullptr, this, nullptr);
    if (server)
        server->stop();
    log.reset();
}

void TestE2eCapture::init()
{
    log.reset(); // captures nest: the old one must go before the new one starts
    log = std::make_unique<LogCapture>();
    handbacks.clear();
}

void TestE2eCapture::everyModeReachesTheServer_data()
{
    QTest::addColumn<QString>("mode");
    QTest::addColumn<QPoint>("pointer");
    QTest::addColumn<Shots>("shots");
    QTest::newRow("all") << QStringLiteral("all") << QPoint(2000, 500) << Shots{{QSize(2880, 1024), 0}};
    QTest::newRow("active, first monitor") << QStringLiteral("active") << QPoint(100, 100) << Shots{{QSize(1600, 900), 1}};
    QTest::newRow("active, second monitor") << QStringLiteral("active") << QPoint(2800, 1000)
                                            << Shots{{QSize(1280, 1024), 2}};
    QTest::newRow("individual") << QStringLiteral("individual") << QPoint(800, 450)
                                << Shots{{QSize(1600, 900), 1}, {QSize(1280, 1024), 2}};
}

void TestE2eCapture::everyModeReachesTheServer()
{
    QFETCH(QString, mode);
    QFETCH(QPoint, pointer);
    QFETCH(Shots, shots);
    QVERIFY(x->movePointer(pointer.x(), pointer.y()));
    const int sheetsBefore = int(server->report().size());

    // The first screenshot of a new session: the server opens a timesheet and the queue hands
    // its id back. Each session starts at a capture second of its own, two hours back: the
    // server takes an upload with the same task and capture time as one sent again.
    static qint64 sessionsStarted = 0;
    const qint64 captured = QDateTime::currentSecsSinceEpoch() - 7200 + sessionsStarted++;
    QVERIFY2(runRequest(uploadData(0, 0, captured, true), mode, true), qPrintable(log->lines().join(QLatin1Char('\n'))));
    QCOMPARE(handbacks.size(), 1);
    const Handback handback = handbacks.first();
    QVERIFY(handback.timesheetId > 0);
    QCOMPARE(handback.taskId, org.measureTaskId);
    QCOMPARE(handback.timeCaptured, captured);

    QCOMPARE(int(server->report().size()), sheetsBefore + 1);
    const auto stored = sheet(handback.timesheetId);
    QVERIFY2(stored, "the handed-back timesheet is not in the server's report");
    QCOMPARE(stored->taskId, org.measureTaskId);
    QCOMPARE(stored->uploads, 1);
    QCOMPARE(stored->screenshots.size(), shots.size());
    for (int i = 0; i < shots.size(); ++i) {
        const ServerProcess::Screenshot &shot = stored->screenshots.at(i);
        QCOMPARE(QSize(shot.width, shot.height), shots.at(i).first);
        QCOMPARE(shot.monitor, shots.at(i).second);
        // The file itself: a PNG of that size showing the desktop (the root colour in the middle).
        const QImage image(shot.path, "PNG");
        QVERIFY2(!image.isNull(), qPrintable(shot.path));
        QCOMPARE(image.size(), shots.at(i).first);
        const QRect monitor = shot.monitor ? kMonitors.at(shot.monitor - 1) : kMonitors.first();
        const QPoint centre = shot.monitor ? QPoint(monitor.width() / 2, monitor.height() / 2) : monitor.center();
        QCOMPARE(image.pixelColor(centre).rgb(), kRoot.rgb());
    }
}

void TestE2eCapture::laterUploadsUseTheReturnedTimesheet()
{
    QVERIFY(x->movePointer(2000, 500));
    const qint64 start = QDateTime::currentSecsSinceEpoch() - 120;
    QVERIFY(runRequest(uploadData(0, 0, start, true), QStringLiteral("all"), true));
    QCOMPARE(handbacks.size(), 1);
    const qint64 timesheet = handbacks.first().timesheetId;
    const int sheetsBefore = int(server->report().size());

    // What the engine does with the id: later requests of the session carry it.
    QVERIFY(runRequest(uploadData(timesheet, 1, start + 60, false), QStringLiteral("individual")));
    QVERIFY(runRequest(uploadData(timesheet, 2, start + 120, false), QStringLiteral("active")));
    QCOMPARE(handbacks.size(), 1); // nothing more to learn

    QCOMPARE(int(server->report().size()), sheetsBefore); // no new timesheet
    const auto stored = sheet(timesheet);
    QVERIFY(stored);
    QCOMPARE(stored->uploads, 3);
    QCOMPARE(stored->tracked, QStringLiteral("0:02"));
    QVERIFY2(stored->activity.startsWith(QStringLiteral("keystrokes 93  clicks 12  mouse movement 4200 px")),
             qPrintable(stored->activity));
    QList<std::pair<QSize, int>> files;
    for (const ServerProcess::Screenshot &shot : stored->screenshots)
        files.append({QSize(shot.width, shot.height), shot.monitor});
    QCOMPARE(files, (Shots{{QSize(2880, 1024), 0}, {QSize(1600, 900), 1}, {QSize(1280, 1024), 2}, {QSize(1280, 1024), 2}}));
}

// The server is unreachable for three screenshots in the middle of a session. The queue hands
// each failed upload on (as the offline list keeps it), the next screenshot after the outage
// goes through, and then the kept uploads are replayed as the offline list sends them.
void TestE2eCapture::uploadsFailedDuringAnOutageAreReplayedLater()
{
    QList<QJsonObject> failed;
    QObject listener; // its connection ends with this test
    connect(queue, &ScreenshotQueueService::uploadFailed, &listener, [&failed](const ScreenshotUpload &upload) {
        failed.append(upload.toJson(ScreenshotUpload::Members::Stored).toObject());
    });
    QVERIFY(x->movePointer(2000, 500));
    const qint64 start = QDateTime::currentSecsSinceEpoch() - 25 * 60;
    QVERIFY(runRequest(uploadData(0, 0, start, true), QStringLiteral("all"), true));
    QCOMPARE(handbacks.size(), 1);
    const qint64 timesheet = handbacks.first().timesheetId;

    // Five minutes apart: a session counts each of their 300 seconds.
    const auto fiveMinutesOf = [&](qint64 spentMins, qint64 captured) {
        ScreenshotUpload u = uploadData(timesheet, spentMins, captured, false);
        u.activeTimeSeconds = 280;
        u.idleTimeSeconds = 20;
        return u;
    };
    server->stop();
    for (int k = 1; k <= 3; ++k)
        QCOMPARE(outcomeOf(fiveMinutesOf(5 * k, start + 300 * k), QStringLiteral("active")),
                 std::optional<Outcome>(Outcome::UploadFailed));
    QCOMPARE(log->countStartingWith({QStringLiteral("Failed to upload screenshot: Error: ")}), 3);
    QString error;
    QVERIFY2(server->start(&error), qPrintable(error));
    QVERIFY(runRequest(fiveMinutesOf(20, start + 1200), QStringLiteral("all")));

    QCOMPARE(failed.size(), 3);
    for (int k = 0; k < 3; ++k) {
        const QJsonObject &item = failed.at(k);
        QCOMPARE(item.size(), 14);
        QCOMPARE(item.value(QStringLiteral("timesheet_id")).toInteger(), timesheet);
        QCOMPARE(item.value(QStringLiteral("time_captured")).toInteger(), start + 300 * (k + 1));
        const QJsonArray images = item.value(QStringLiteral("screenshot_image")).toArray();
        QCOMPARE(images.size(), 1);
        const QImage image = QImage::fromData(QByteArray::fromBase64(images.at(0).toString().toLatin1()), "PNG");
        QCOMPARE(image.size(), QSize(1280, 1024));

        ScreenshotUpload replay;
        replay.taskId = item.value(QStringLiteral("task_id")).toInteger();
        replay.timesheetId = item.value(QStringLiteral("timesheet_id")).toInteger();
        replay.totalSpentMins = item.value(QStringLiteral("total_spent_mins")).toInteger();
        replay.screenshotImages = {images.at(0).toString().toUtf8()};
        replay.timeCaptured = item.value(QStringLiteral("time_captured")).toInteger();
        replay.keystrokeCount = item.value(QStringLiteral("keystroke_count")).toInteger();
        replay.mouseClickCount = item.value(QStringLiteral("mouseclick_count")).toInteger();
        replay.mouseMovementPixels = item.value(QStringLiteral("mouse_movement_pixels")).toInteger();
        replay.activeApp = item.value(QStringLiteral("active_app")).toString();
        replay.activeWindowTitle = item.value(QStringLiteral("active_window_title")).toString();
        replay.idleTimeSeconds = item.value(QStringLiteral("idle_time_seconds")).toInteger();
        replay.activeTimeSeconds = item.value(QStringLiteral("active_time_seconds")).toInteger();
        replay.description = item.value(QStringLiteral("description")).toString();
        const auto sent = awaitTask(ApiService::uploadScreenshot(replay));
        QVERIFY(sent);
        QVERIFY2(sent->isSuccess(), qPrintable(sent->message()));
    }

    // Every screenshot is on the session's timesheet; five minutes apart, they vouch for all
    // twenty minutes, whatever order they arrived in.
    const auto stored = sheet(timesheet);
    QVERIFY(stored);
    QCOMPARE(stored->uploads, 5);
    QCOMPARE(stored->screenshots.size(), 5);
    QCOMPARE(stored->tracked, QStringLiteral("0:20"));
}

ScreenshotUpload TestE2eCapture::uploadData(qint64 timesheetId, qint64 spentMins, qint64 captured, bool isFirst) const
{
    ScreenshotUpload u = sampleUpload(org.measureTaskId, timesheetId);
    u.totalSpentMins = spentMins;
    u.timeCaptured = captured;
    u.description = isFirst ? QStringLiteral("Timer started") : QStringLiteral("Activity tracked");
    return u;
}

bool TestE2eCapture::runRequest(const ScreenshotUpload &upload, const QString &mode, bool isFirst)
{
    return outcomeOf(upload, mode, isFirst) == Outcome::Uploaded;
}

std::optional<Outcome> TestE2eCapture::outcomeOf(const ScreenshotUpload &upload, const QString &mode, bool isFirst)
{
    QSignalSpy finished(queue, &ScreenshotQueueService::requestFinished);
    if (!awaitTask(queue->queueScreenshot(upload, mode, false, isFirst)))
        return std::nullopt;
    Clock::advance(1s); // the next tick takes it
    if (finished.isEmpty() && !finished.wait(30000))
        return std::nullopt;
    if (finished.size() != 1 || queue->queueLength() != 0)
        return std::nullopt;
    return finished.first().first().value<Outcome>();
}

std::optional<ServerProcess::Timesheet> TestE2eCapture::sheet(qint64 id)
{
    for (const ServerProcess::Timesheet &s : server->report())
        if (s.id == id)
            return s;
    return std::nullopt;
}

QTEST_GUILESS_MAIN(TestE2eCapture)
#include "tst_e2e_capture.moc"
