// One ledger for the worker's time: a table of sessions in virtual time (work, an idle pause,
// resume, sleep, a locked screen, the server down for part of it, stop) against the real
// quorvel-server, Xvfb and libpixvane, with sleep and lock told by a scripted logind and screen
// saver on a private bus. For each, the clock, the stop notification's total, the uploads'
// active and idle seconds and the time the server credits agree.
#include "engine_test_env.h"
#include "login_bus.h"
#include "organisation_seed.h"
#include "program_sign_in.h"
#include "server_process.h"
#include "x_server.h"

#include "common/clock.h"
#include "platform/preferences_store.h"
#include "services/offline_uploads.h"
#include "services/screenshot_queue_service.h"
#include "services/tracking_engine.h"

#include <QDeadlineTimer>
#include <QtTest>

using namespace std::chrono_literals;

namespace {

// One line of a session's script: what the worker (or the machine) does, and for how long.
struct Act
{
    enum Kind { Work, Idle, Resume, Sleep, Lock, Unlock, ServerDown, ServerUp } kind;
    int seconds = 0;
};
using Script = QList<Act>;

// "H:MM" of the server's report, in seconds.
qint64 reportSeconds(const QString &tracked)
{
    const QStringList parts = tracked.split(QLatin1Char(':'));
    return parts.size() == 2 ? (parts[0].toLongLong() * 60 + parts[1].toLongLong()) * 60 : -1;
}

} // namespace
Q_DECLARE_METATYPE(Script)

class TestEngineLedger : public QObject
{
    Q_OBJECT

    QTemporaryDir home;
    std::unique_ptr<LoginBus> bus;
    std::unique_ptr<XServer> x;
    std::unique_ptr<ServerProcess> server;
    std::unique_ptr<RecordingPrograms> programs;
    OrganisationSeed org;
    std::unique_ptr<QSignalSpy> finished; // the queue's requests that ended
    std::unique_ptr<QueuedCaptures> queued;

    TrackingEngine *engine() { return TrackingEngine::instance(); }

    // One virtual second, then real time until every queued request has ended.
    void step()
    {
        Clock::advance(1s);
        QDeadlineTimer deadline(20000);
        while (finished->size() < queued->count() && !deadline.hasExpired())
            finished->wait(50);
    }

    // Virtual minutes until the offline uploads are all on the server.
    bool drainOffline()
    {
        for (int minute = 0; minute < 90 && engine()->offlineUploads().count() > 0; ++minute) {
            Clock::advance(1min);
            QTest::qWait(50);
            QDeadlineTimer deadline(10000);
            while (engine()->offlineUploads().count() > 0 && !deadline.hasExpired())
                QTest::qWait(20);
        }
        return engine()->offlineUploads().count() == 0;
    }

private slots:
    void initTestCase()
    {
        QString error;
        bus = LoginBus::start(&error); // before anything here connects to a bus
        QVERIFY2(bus, qPrintable(error));
        qputenv("HOME", QFile::encodeName(home.path()));
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(home.filePath(QStringLiteral("config"))));
        qputenv("XDG_DATA_HOME", QFile::encodeName(home.filePath(QStringLiteral("share"))));
        PreferencesStore::instance().reload();
        programs = std::make_unique<RecordingPrograms>();
        for (const char *program : {"notify-send", "paplay", "canberra-gtk-play"})
            programs->add(QString::fromLatin1(program));
        programs->prependToPath();

        x = XServer::startXvfb(1280, 800, 24, true, &error);
        QVERIFY2(x, qPrintable(error));
        qputenv("DISPLAY", x->display().toLocal8Bit());
        server = std::make_unique<ServerProcess>(home.filePath(QStringLiteral("server-data")));
        QVERIFY2(org.create(*server, &error), qPrintable(error));
        for (const auto &[key, value] : {std::pair{"screenshot_time_interval", "2"}, std::pair{"idle_threshold", "2"}})
            QCOMPARE(server->admin({QStringLiteral("set-setting"), QString::fromLatin1(key), QString::fromLatin1(value)}).exitCode, 0);
        QVERIFY2(server->start(&error), qPrintable(error));
        QVERIFY2(signInAsProgram(server->baseUrl(), org, &error), qPrintable(error));

        // Yesterday morning: captures the server takes (none ahead of its clock), no midnight.
        Clock::useVirtualTime(QDateTime(QDate::currentDate().addDays(-1), QTime(8, 0)));
        finished = std::make_unique<QSignalSpy>(ScreenshotQueueService::instance(), &ScreenshotQueueService::requestFinished);
        QVERIFY(awaitTask(engine()->initialize(), 20000));
        QTRY_VERIFY(bus->sleepDelayHeld()); // the engine holds the machine's sleep for its pause
    }

    void cleanupTestCase()
    {
        if (engine()->isTimerRunning())
            awaitTask(engine()->stopTimer());
        if (server)
            server->stop();
        Clock::useRealTime();
    }

    void sessionsAgree_data()
    {
        QTest::addColumn<Script>("script");
        QTest::addColumn<qint64>("tracked"); // seconds the worker's time should count
        QTest::newRow("work, stop") << Script{{Act::Work, 300}} << qint64(300);
        // Idle for the 2-minute threshold, then paused: the pause is not tracked time.
        QTest::newRow("idle pause, resume") << Script{{Act::Work, 200}, {Act::Idle, 400}, {Act::Resume}, {Act::Work, 200}}
                                            << qint64(200 + 120 + 200);
        QTest::newRow("asleep half an hour") << Script{{Act::Work, 200}, {Act::Sleep, 1800}, {Act::Resume}, {Act::Work, 100}}
                                             << qint64(300);
        QTest::newRow("screen locked") << Script{{Act::Work, 150}, {Act::Lock}, {Act::Idle, 600}, {Act::Unlock},
                                                 {Act::Resume}, {Act::Work, 150}}
                                       << qint64(300);
        QTest::newRow("server down for a while") << Script{{Act::Work, 100}, {Act::ServerDown}, {Act::Work, 300},
                                                           {Act::ServerUp}, {Act::Work, 100}}
                                                 << qint64(500);
        QTest::newRow("stopped while paused") << Script{{Act::Work, 200}, {Act::Idle, 300}} << qint64(320);
    }

    void sessionsAgree()
    {
        QFETCH(Script, script);
        QFETCH(qint64, tracked);
        QString error;
        const QList<ServerProcess::Timesheet> before = server->report(&error);
        queued = std::make_unique<QueuedCaptures>();
        finished->clear();
        programs->clear();

        QVERIFY(awaitTask(engine()->startTimer(org.measureTaskId, org.projectId, QStringLiteral("Harbour Survey"),
                                               QStringLiteral("Measure"))));
        qint64 worked = 0;
        for (const Act &act : script) {
            switch (act.kind) {
            case Act::Work:
                for (int s = 0; s < act.seconds; ++s) {
                    step();
                    engine()->recordKeystroke();
                }
                worked += act.seconds;
                break;
            case Act::Idle:
                for (int s = 0; s < act.seconds; ++s)
                    step();
                break;
            case Act::Resume:
                QVERIFY(engine()->isTimerPaused());
                QVERIFY(awaitTask(engine()->resumeTimer()));
                break;
            case Act::Sleep: {
                QSignalSpy paused(engine(), &TrackingEngine::isTimerPausedChanged);
                bus->prepareForSleep(true);
                QVERIFY(paused.wait(5000));
                // Paused before the machine sleeps: the program let go of its delay lock.
                QTRY_VERIFY(!bus->sleepDelayHeld());
                QCOMPARE(engine()->property("pauseReason").toString(), QStringLiteral("sleep"));
                Clock::jumpWallClock(std::chrono::seconds(act.seconds)); // asleep: the monotonic clock stands still
                bus->prepareForSleep(false);
                QTRY_VERIFY(bus->sleepDelayHeld());
                break;
            }
            case Act::Lock: {
                QSignalSpy paused(engine(), &TrackingEngine::isTimerPausedChanged);
                bus->setScreenSaverActive(true);
                QVERIFY(paused.wait(5000));
                QVERIFY(engine()->isTimerPaused());
                QCOMPARE(engine()->property("pauseReason").toString(), QStringLiteral("idle"));
                break;
            }
            case Act::Unlock:
                bus->setScreenSaverActive(false);
                QTest::qWait(100); // unlocking alone resumes nothing: shown by the Resume that follows
                QVERIFY(engine()->isTimerPaused());
                break;
            case Act::ServerDown:
                server->stop();
                break;
            case Act::ServerUp:
                QVERIFY2(server->start(&error), qPrintable(error));
                break;
            }
        }
        const qint64 clock = std::chrono::duration_cast<std::chrono::seconds>(engine()->elapsedTime()).count();
        QCOMPARE(clock, tracked);
        QVERIFY(awaitTask(engine()->stopTimer(), 20000));
        for (int s = 0; s < 3; ++s)
            step();

        // The stop notification's total is the clock. (A pause's notification, not awaited, may run
        // beside it: its arguments are looked for among every recorded one.)
        QStringList totals;
        for (const QStringList &run : programs->runs(QStringLiteral("notify-send")))
            for (const QString &argument : run)
                if (argument.contains(QStringLiteral("Total time tracked: ")))
                    totals << argument;
        QCOMPARE(totals, QStringList{QStringLiteral("Measure\nTotal time tracked: ") + TrackingEngine::clockText(std::chrono::seconds(tracked))});

        // Every second of tracked time is in one upload, as active or idle; active is the work.
        qint64 active = 0, idle = 0;
        for (const ScreenshotUpload &u : queued->uploads()) {
            active += u.activeTimeSeconds;
            idle += u.idleTimeSeconds;
        }
        QVERIFY2(qAbs(active + idle - tracked) <= 3, qPrintable(QStringLiteral("active %1 idle %2").arg(active).arg(idle)));
        QVERIFY2(qAbs(active - worked) <= 3, qPrintable(QStringLiteral("active %1, worked %2").arg(active).arg(worked)));
        QCOMPARE(queued->uploads().last().totalSpentMins, tracked / 60);

        // What the server credits the session: within one screenshot interval of the clock.
        QVERIFY(drainOffline());
        const QList<ServerProcess::Timesheet> after = server->report(&error);
        QCOMPARE(after.size(), before.size() + 1); // the session under one timesheet
        const ServerProcess::Timesheet sheet = after.last();
        QCOMPARE(sheet.uploads, int(queued->count()));
        QVERIFY2(qAbs(reportSeconds(sheet.tracked) - tracked) <= 120, qPrintable(sheet.tracked));
    }
};

int main(int argc, char *argv[])
{
    QGuiApplication app(argc, argv);
    TestEngineLedger test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_engine_ledger.moc"
