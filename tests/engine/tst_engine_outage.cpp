// The outage a user lives through: the tracking server is down for two whole sessions, every
// screenshot waits on disk, Quorvel ends without a word, the server and then Quorvel start again
// and every screenshot reaches the server, each session under one timesheet, none twice.
// Real parts throughout: the quorvel-server program, Xvfb and libpixvane for the captures, and
// the engine in child processes of this test (a first run that ends, a second that starts).
#include "organisation_seed.h"
#include "program_sign_in.h"
#include "server_process.h"
#include "x_server.h"

#include "http_test_server.h"
#include "common/clock.h"
#include "log_capture.h"
#include "platform/preferences_store.h"
#include "services/api_service.h"
#include "services/offline_uploads.h"
#include "services/tracking_engine.h"
#include "kept_uploads.h"
#include "services/screenshot_queue_service.h"

#include <QDeadlineTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>
#include <QSet>
#include <QtTest>

using namespace std::chrono_literals;

namespace {

// One virtual second, then real time until every request the queue took out is finished (the
// upload to a server that is down fails at once, but on the real event loop).
void step(const LogCapture &log)
{
    Clock::advance(1s);
    QDeadlineTimer deadline(10000);
    while (log.countStartingWith({QStringLiteral("Processing screenshot request from queue")})
               > log.countStartingWith({QStringLiteral("Failed to upload screenshot"), QStringLiteral("Screenshot uploaded successfully"),
                                   QStringLiteral("Failed to capture"), QStringLiteral("Error processing")})
           && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 20);
}

void session(TrackingEngine *engine, const LogCapture &log, qint64 taskId, int seconds)
{
    awaitTask(engine->startTimer(taskId, 1, QStringLiteral("Harbour Survey"), QStringLiteral("Measure")));
    for (int t = 1; t <= seconds; ++t) {
        step(log);
        if (t % 20 == 0)
            engine->recordKeystroke();
    }
    awaitTask(engine->stopTimer());
    for (int t = 0; t < 3; ++t)
        step(log);
}

int runChild(const QString &scenario)
{
    LogCapture log;
    QJsonObject out;
    TrackingEngine *engine = TrackingEngine::instance();
    if (scenario == QLatin1String("outage")) {
        // Virtual time from the real present, so capture times are ones the server accepts.
        Clock::useVirtualTime(QDateTime::currentDateTime());
        awaitTask(engine->initialize(), 20000);
        const qint64 taskId = qEnvironmentVariable("QUORVEL_TASK").toLongLong();
        session(engine, log, taskId, 100);
        session(engine, log, taskId, 90);
        // The last kept upload is written off the event loop: on disk before the "kill".
        QDeadlineTimer written(10000);
        while (engine->offlineUploads().outbox().size() < engine->offlineUploads().count() && !written.hasExpired())
            QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 20);
        out.insert(QStringLiteral("pending"), engine->offlineUploads().count());
        out.insert(QStringLiteral("failedUploads"), log.countStartingWith({QStringLiteral("Failed to upload screenshot")}));
    } else {
        awaitTask(engine->initialize(), 20000);
        QDeadlineTimer deadline(60000);
        while (!log.anyContains(QStringLiteral("All offline screenshots synced successfully"))
               && !log.anyContains(QStringLiteral("screenshots failed to sync")) && !deadline.hasExpired())
            QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 50);
        out.insert(QStringLiteral("pending"), engine->offlineUploads().count());
    }
    out.insert(QStringLiteral("log"), QJsonArray::fromStringList(log.lines()));
    const QByteArray line = "RESULT " + QJsonDocument(out).toJson(QJsonDocument::Compact) + '\n';
    fwrite(line.constData(), 1, size_t(line.size()), stdout);
    fflush(stdout);
    std::_Exit(0); // ends like a killed program: nothing is saved on the way out
}

QJsonArray storedItems()
{
    return keptUploads();
}

} // namespace

class TestEngineOutage : public QObject
{
    Q_OBJECT

    QTemporaryDir home;
    std::unique_ptr<XServer> x;
    std::unique_ptr<ServerProcess> server;
    OrganisationSeed org;

    // Runs the engine in a child process while this one keeps its event loop turning.
    QJsonObject run(const QString &scenario)
    {
        QProcess child;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QUORVEL_OUTAGE_SCENARIO"), scenario);
        env.insert(QStringLiteral("QUORVEL_TASK"), QString::number(org.measureTaskId));
        child.setProcessEnvironment(env);
        child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        child.start(QCoreApplication::applicationFilePath(), {});
        QDeadlineTimer deadline(180000);
        while (child.state() != QProcess::NotRunning && !deadline.hasExpired())
            QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 50);
        if (child.state() != QProcess::NotRunning) {
            child.kill();
            child.waitForFinished();
        }
        for (const QByteArray &line : child.readAllStandardOutput().split('\n'))
            if (line.startsWith("RESULT "))
                return QJsonDocument::fromJson(line.mid(7)).object();
        return {};
    }

private slots:
    void initTestCase()
    {
        qputenv("HOME", QFile::encodeName(home.path()));
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(home.filePath(QStringLiteral("config"))));
        qputenv("XDG_DATA_HOME", QFile::encodeName(home.filePath(QStringLiteral("share"))));
        qunsetenv("WAYLAND_DISPLAY");
        qunsetenv("XDG_SESSION_TYPE");
        PreferencesStore::instance().reload();
        PreferencesStore::instance().setValue(QStringLiteral("notifications_enabled"), false);

        QString error;
        x = XServer::startXvfb(1280, 800, 24, true, &error);
        QVERIFY2(x, qPrintable(error));
        qputenv("DISPLAY", x->display().toLocal8Bit());

        server = std::make_unique<ServerProcess>(home.filePath(QStringLiteral("server-data")));
        QVERIFY2(org.create(*server, &error), qPrintable(error));
        QVERIFY2(server->start(&error), qPrintable(error));
        // Signed in the way the program does it, while the server was still up.
        QVERIFY2(signInAsProgram(server->baseUrl(), org, &error), qPrintable(error));
    }

    void cleanupTestCase()
    {
        if (server)
            server->stop();
    }

    void everyScreenshotArrivesAfterTheOutage()
    {
        server->stop();

        const QJsonObject first = run(QStringLiteral("outage"));
        QVERIFY(!first.isEmpty());
        // Two sessions: each a first shot after 10 s and a last one at stop.
        const int pending = first.value("pending").toInt();
        QCOMPARE(pending, 4);
        QCOMPARE(first.value("failedUploads").toInt(), pending);
        const QJsonArray stored = storedItems();
        QCOMPARE(stored.size(), pending);
        QSet<qint64> sessions;
        for (const QJsonValue &v : stored) {
            QCOMPARE(v["timesheet_id"].toInt(), 0);
            QCOMPARE(v["screenshot_image"].toArray().size(), 1);
            sessions.insert(qint64(v["session_started_at"].toDouble()));
        }
        QCOMPARE(sessions.size(), 2);

        QString error;
        QVERIFY2(server->start(&error), qPrintable(error));
        const QJsonObject second = run(QStringLiteral("restart"));
        QVERIFY(!second.isEmpty());
        QCOMPARE(second.value("pending").toInt(), 0);
        QVERIFY(second.value("log").toArray().contains(QStringLiteral("All offline screenshots synced successfully")));
        QCOMPARE(storedItems().size(), 0);

        const QList<ServerProcess::Timesheet> report = server->report(&error);
        QVERIFY2(!report.isEmpty(), qPrintable(error));
        QList<ServerProcess::Timesheet> ours;
        for (const ServerProcess::Timesheet &t : report)
            if (t.taskId == org.measureTaskId)
                ours.append(t);
        QCOMPARE(ours.size(), 2);
        int uploads = 0;
        for (const ServerProcess::Timesheet &t : ours) {
            QCOMPARE(t.uploads, 2);
            QCOMPARE(t.screenshots.size(), 2);
            uploads += t.uploads;
        }
        QCOMPARE(uploads, pending);
    }
};

int main(int argc, char *argv[])
{
    QGuiApplication app(argc, argv);
    const QString scenario = qEnvironmentVariable("QUORVEL_OUTAGE_SCENARIO");
    if (!scenario.isEmpty())
        return runChild(scenario);
    TestEngineOutage test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_engine_outage.moc"
