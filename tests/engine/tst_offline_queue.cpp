// Offline uploads: failed uploads kept in the outbox at once, sent oldest first at start-up, on a
// connectivity report and after a successful upload, one sync at a time, each session under one
// timesheet; a corrupt or old-style stored list never stops the start. The engine starts once
// per process, so each case runs the engine in a fresh child process of this test (same
// executable, a scenario named in the environment) against a scripted server in this process.
#include "engine_test_env.h"

#include "common/clock.h"
#include "platform/connectivity_watcher.h"
#include "log_capture.h"
#include "platform/preferences_store.h"
#include "services/tracking_engine.h"
#include "kept_uploads.h"
#include "platform/data_dir.h"
#include "services/offline_uploads.h"
#include "services/screenshot_queue_service.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>
#include <QtTest>

#include <sys/stat.h>

using namespace std::chrono_literals;

namespace {

const char *kUploadPath = "/quorvel/api/timesheet/screenshot";

// A stored item as the engine writes them: the upload members plus the session's start.
QJsonObject item(qint64 timeCaptured, qint64 timesheetId = 0, qint64 taskId = 7, qint64 session = 1000)
{
    // A 1x1 PNG, so the item is what a real capture would leave.
    static const QString png = QStringLiteral("iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8BQDwAEhQGAhKmMIQAAAABJRU5ErkJggg==");
    return QJsonObject{{"timesheet_id", timesheetId}, {"task_id", taskId}, {"total_spent_mins", 1},
                       {"screenshot_image", QJsonArray{png}}, {"time_captured", timeCaptured},
                       {"keystroke_count", 1}, {"mouseclick_count", 2}, {"mouse_movement_pixels", 3},
                       {"active_app", "Quorvel"}, {"active_window_title", "Quorvel Desktop App"},
                       {"active_url", QJsonValue()}, {"idle_time_seconds", 0}, {"active_time_seconds", 60},
                       {"description", "Activity tracked"}, {"session_started_at", session}};
}

bool waitForLine(const LogCapture &log, const QStringList &prefixes, int count, int timeoutMs)
{
    QDeadlineTimer deadline(timeoutMs);
    for (;;) {
        int seen = 0;
        for (const QString &l : log.lines())
            for (const QString &p : prefixes)
                seen += l.startsWith(p) ? 1 : 0;
        if (seen >= count)
            return true;
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 20);
    }
}

// Waits until the offline uploads told of `count` ended syncs in all.
bool syncEnded(QSignalSpy &synced, int count, int timeoutMs = 15000)
{
    QDeadlineTimer deadline(timeoutMs);
    while (synced.size() < count)
        if (!synced.wait(int(std::max<qint64>(1, deadline.remainingTime()))))
            return synced.size() >= count;
    return true;
}

// The file mode bits (0600, 0700, ...).
int mode(const QString &path)
{
    struct stat st {};
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? int(st.st_mode & 07777) : -1;
}

QJsonArray storedFile()
{
    return keptUploads();
}

QString oldListPath()
{
    return quorvelDataDir() + QStringLiteral("/offline_screenshot_queue.json");
}

// The timesheet each kept upload goes to, oldest first (its own, or its session's once known).
QJsonArray keptTimesheets(const OfflineUploads &offline)
{
    QJsonArray ids;
    for (const Outbox::Entry &e : offline.outbox().entries())
        ids.append(offline.outbox().timesheetFor(e));
    return ids;
}

// Until the kept uploads are on disk.
bool keptOnDisk(const OfflineUploads &offline, int count)
{
    QEventLoop loop;
    QTimer tick;
    QObject::connect(&tick, &QTimer::timeout, &loop, &QEventLoop::quit);
    tick.start(10);
    return runLoopUntil(loop, 5000, [&] { return offline.outbox().size() == count; });
}

// The child side: starts the engine, runs the scenario, prints "RESULT {json}".
int runScenario(const QString &scenario)
{
    LogCapture log;
    // Time stands still where the scenario compares the session's start with its own reading of
    // the clock: in real time a second can turn between the two reads.
    if (scenario == QLatin1String("retry") || scenario == QLatin1String("failedUploadsKeepSession"))
        Clock::useVirtualTime();
    TrackingEngine *engine = TrackingEngine::instance();
    ScreenshotQueueService *queue = ScreenshotQueueService::instance();
    QJsonObject out;
    QSignalSpy synced(&engine->offlineUploads(), &OfflineUploads::synced);
    awaitTask(engine->initialize(), 15000);
    {
        // The outbox opens after the start, off the event loop.
        QEventLoop loop;
        QObject::connect(&engine->offlineUploads(), &OfflineUploads::loaded, &loop, &QEventLoop::quit);
        runLoopUntil(loop, 10000, [engine] { return engine->offlineUploads().isLoaded(); });
    }
    out.insert(QStringLiteral("online"), engine->isOnline());
    if (scenario == QLatin1String("startup")) {
        if (engine->isOnline() && engine->offlineUploads().count() > 0)
            out.insert(QStringLiteral("ended"), syncEnded(synced, 1));
    } else if (scenario == QLatin1String("appendDuringSync")) {
        // The first upload is answered slowly: while the sync waits, an upload fails (appended)
        // and another succeeds (asks for a sync); neither may start a second sync at once.
        waitForLine(log, {QStringLiteral("Syncing ")}, 1, 5000);
        emit queue->uploadFailed(*ScreenshotUpload::fromJson(item(3000, 0, 7, 2000)));
        emit queue->uploadSucceeded();
        out.insert(QStringLiteral("ended"), syncEnded(synced, 2));
    } else if (scenario == QLatin1String("connectivity")) {
        ConnectivityWatcher &watcher = ConnectivityWatcher::instance();
        emit watcher.connectivityChanged({ConnectionKind::none});
        QCoreApplication::processEvents();
        out.insert(QStringLiteral("syncedWhileOffline"), log.anyContains(QStringLiteral("Syncing ")));
        emit watcher.connectivityChanged({ConnectionKind::wifi});
        out.insert(QStringLiteral("ended"), syncEnded(synced, 1));
    } else if (scenario == QLatin1String("retry")) {
        // The server refused an upload and is back; the network never went away and no session
        // runs, so nothing else would send the kept screenshot.
        emit queue->uploadFailed(*ScreenshotUpload::fromJson(item(100, 9)));
        keptOnDisk(engine->offlineUploads(), 1); // written in real time, off the event loop
        QJsonArray syncs;
        const auto syncsAfter = [&](std::chrono::seconds step, int expectedEnds) {
            Clock::advance(step);
            syncs.append(expectedEnds > 0 ? syncEnded(synced, expectedEnds) : (QCoreApplication::processEvents(), true));
            syncs.append(EngineTestEnv::countLines(log, QStringLiteral("Syncing ")));
        };
        syncsAfter(59s, 0);   // not yet
        syncsAfter(1s, 1);    // a minute after: refused again
        syncsAfter(119s, 0);  // the wait has doubled
        syncsAfter(1s, 2);    // sent
        syncsAfter(3600s, 0); // nothing left, nothing tried
        out.insert(QStringLiteral("syncs"), syncs);
    } else if (scenario == QLatin1String("failedUploadsKeepSession")) {
        awaitTask(engine->startTimer(7, 1, QStringLiteral("P"), QStringLiteral("T")));
        const qint64 start = Clock::now().toSecsSinceEpoch();
        // As the engine fills them: the upload names its session.
        const ScreenshotUpload failed = *ScreenshotUpload::fromJson(item(start + 10, 0, 7, start));
        emit queue->uploadFailed(failed);
        keptOnDisk(engine->offlineUploads(), 1);
        out.insert(QStringLiteral("afterFirst"), storedFile());
        ScreenshotUpload first = failed;
        first.timeCaptured = start + 20;
        emit queue->timesheetCreated(55, first);
        emit queue->uploadFailed(failed);
        keptOnDisk(engine->offlineUploads(), 2);
        out.insert(QStringLiteral("afterId"), keptTimesheets(engine->offlineUploads()));
        out.insert(QStringLiteral("sessionStart"), start);
        awaitTask(engine->stopTimer());
    }
    out.insert(QStringLiteral("log"), QJsonArray::fromStringList(log.lines()));
    out.insert(QStringLiteral("memory"), engine->offlineUploads().count());
    const QByteArray line = "RESULT " + QJsonDocument(out).toJson(QJsonDocument::Compact) + '\n';
    fwrite(line.constData(), 1, size_t(line.size()), stdout);
    fflush(stdout);
    // exit(), not return: nothing of the engine is torn down while its work may be pending.
    std::_Exit(0);
}

} // namespace

class TestOfflineQueue : public QObject
{
    Q_OBJECT

    std::unique_ptr<EngineTestEnv> env;

    // Runs a scenario in a child process while this process keeps serving HTTP.
    QJsonObject run(const QString &scenario, const QStringList &wrapper = {})
    {
        QProcess child;
        QProcessEnvironment e = QProcessEnvironment::systemEnvironment();
        e.insert(QStringLiteral("QUORVEL_OFFLINE_SCENARIO"), scenario);
        child.setProcessEnvironment(e);
        child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        QStringList args = wrapper;
        args << QCoreApplication::applicationFilePath();
        child.start(args.takeFirst(), args);
        QDeadlineTimer deadline(60000);
        while (child.state() != QProcess::NotRunning && !deadline.hasExpired())
            QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 20);
        if (child.state() != QProcess::NotRunning) {
            child.kill();
            child.waitForFinished();
            return {};
        }
        for (const QByteArray &line : child.readAllStandardOutput().split('\n'))
            if (line.startsWith("RESULT "))
                return QJsonDocument::fromJson(line.mid(7)).object();
        return {};
    }

    static QStringList lines(const QJsonObject &r)
    {
        QStringList l;
        for (const QJsonValue &v : r.value(QStringLiteral("log")).toArray())
            l.append(v.toString());
        return l;
    }

    QList<QJsonObject> uploads()
    {
        QList<QJsonObject> list;
        for (const HttpTestServer::Request &r : env->server().requests())
            if (r.path == QLatin1String(kUploadPath))
                list.append(QJsonDocument::fromJson(r.body).object());
        return list;
    }

    static QList<qint64> captured(const QList<QJsonObject> &bodies, const char *key = "time_captured")
    {
        QList<qint64> values;
        for (const QJsonObject &b : bodies)
            values.append(qint64(b.value(QLatin1String(key)).toDouble()));
        return values;
    }

    void store(const QJsonArray &items)
    {
        QVERIFY(keepUploads(items));
    }

    // The list file older versions kept.
    void writeOldList(const QByteArray &content)
    {
        QDir().mkpath(quorvelDataDir());
        QFile f(oldListPath());
        QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.setPermissions(QFile::ReadOwner | QFile::WriteOwner); // as the program wrote it
        f.write(content);
    }

    static HttpTestServer::Reply accepted(qint64 timesheetId)
    {
        return HttpTestServer::json(QStringLiteral("{\"message\":\"Screenshot recorded\",\"timesheet_id\":%1}").arg(timesheetId).toUtf8());
    }

private slots:
    void init()
    {
        env = std::make_unique<EngineTestEnv>(QJsonObject{{QStringLiteral("screenshot_time_interval"), 5}});
        env->setPreference(QStringLiteral("notifications_enabled"), false);
        env->server().setReply(QString::fromLatin1(kUploadPath), accepted(9));
    }
    void cleanup() { env.reset(); }

    // Sent oldest first; the refused one stays, alone, on disk.
    void startupSendsStoredItemsAndKeepsTheRefused()
    {
        store({item(100, 9), item(200, 9), item(300, 9)});
        env->server().enqueueReply(QString::fromLatin1(kUploadPath), accepted(9));
        env->server().enqueueReply(QString::fromLatin1(kUploadPath), HttpTestServer::json("{\"message\":\"busy\"}", 500));
        const QJsonObject r = run(QStringLiteral("startup"));
        QVERIFY(r.value("online").toBool());
        QVERIFY(r.value("ended").toBool());
        QCOMPARE(captured(uploads()), (QList<qint64>{100, 200, 300}));
        QCOMPARE(captured(QList<QJsonObject>{storedFile().at(0).toObject()}), QList<qint64>{200});
        QCOMPARE(storedFile().size(), 1);
        QVERIFY(lines(r).contains(QStringLiteral("Syncing 3 offline screenshots...")));
        QVERIFY(lines(r).contains(QStringLiteral("1 screenshots failed to sync")));
        // The extra member stays on disk and never reaches the server.
        QVERIFY(storedFile().at(0).toObject().contains("session_started_at"));
        QVERIFY(!uploads().constFirst().contains("session_started_at"));
    }

    void nothingStoredStartsNoSync()
    {
        const QJsonObject r = run(QStringLiteral("startup"));
        QVERIFY(!r.isEmpty());
        QVERIFY(!lines(r).join('|').contains(QStringLiteral("Syncing")));
        QCOMPARE(uploads().size(), 0);
    }

    // Without a network nothing is tried at start-up; the items stay.
    void startupWithoutNetworkSendsNothing()
    {
        store({item(100), item(200)});
        const QJsonObject r = run(QStringLiteral("startup"), {QStringLiteral("unshare"), QStringLiteral("-rn")});
        if (r.isEmpty())
            QSKIP("unshare -rn (a private network namespace) is not available here");
        QCOMPARE(r.value("online").toBool(), false);
        QVERIFY(!lines(r).join('|').contains(QStringLiteral("Syncing")));
        QCOMPARE(storedFile().size(), 2);
    }

    void connectivityReportStartsSync()
    {
        store({item(100, 9)});
        const QJsonObject r = run(QStringLiteral("connectivity"));
        QVERIFY(r.value("ended").toBool());
        QCOMPARE(uploads().size(), 1);
        QCOMPARE(storedFile().size(), 0);
    }

    // Each session's items are sent under one timesheet: the first opens it, the rest use its id.
    void eachSessionUnderOneTimesheet()
    {
        store({item(100, 0, 7, 1000), item(160, 0, 7, 1000), item(220, 0, 8, 2000), item(280, 0, 7, 1000),
               item(340, 0, 8, 2000), item(400, 77, 7, 1000)});
        for (qint64 id : {101, 101, 202, 101, 202, 77})
            env->server().enqueueReply(QString::fromLatin1(kUploadPath), accepted(id));
        const QJsonObject r = run(QStringLiteral("startup"));
        QVERIFY(r.value("ended").toBool());
        QCOMPARE(captured(uploads(), "timesheet_id"), (QList<qint64>{0, 101, 0, 101, 202, 77}));
        QCOMPARE(storedFile().size(), 0);
    }

    void itemsThatCannotBeReadStayAndTheOthersGo()
    {
        QJsonObject noDescription = item(200);
        noDescription.remove("description");
        QJsonObject textCount = item(300);
        textCount.insert("keystroke_count", "12");
        store({item(100, 9), noDescription, textCount, item(400, 9)});
        const QJsonObject r = run(QStringLiteral("startup"));
        QVERIFY(r.value("ended").toBool());
        QCOMPARE(captured(uploads()), (QList<qint64>{100, 400}));
        QVERIFY(lines(r).contains(QStringLiteral("Error syncing offline item: member \"description\" is missing or not a string")));
        QVERIFY(lines(r).contains(QStringLiteral("Error syncing offline item: member \"keystroke_count\" is missing or not an integer")));
        QCOMPARE(storedFile().size(), 2);
        QVERIFY(lines(r).contains(QStringLiteral("2 screenshots failed to sync")));
    }

    // A failure appended and a sync asked for while a sync waits: one sync at a time, nothing
    // sent twice, nothing lost.
    void oneSyncAtATimeKeepsWhatArrivesMeanwhile()
    {
        store({item(100, 9), item(200, 9)});
        HttpTestServer::Reply slow = accepted(9);
        slow.delayMs = 400;
        env->server().setReply(QString::fromLatin1(kUploadPath), slow);
        const QJsonObject r = run(QStringLiteral("appendDuringSync"));
        QVERIFY(r.value("ended").toBool());
        QCOMPARE(captured(uploads()), (QList<qint64>{100, 200, 3000}));
        QCOMPARE(storedFile().size(), 0);
        QCOMPARE(lines(r).filter(QStringLiteral("Syncing ")).size(), 2);
    }

    // The old preference's items are moved into the outbox, before the rest, and the key goes.
    void oldPreferenceListIsMovedIntoTheOutbox()
    {
        store({item(300)});
        const QByteArray legacy = QJsonDocument(QJsonArray{item(100), item(200)}).toJson(QJsonDocument::Compact);
        env->setPreference(QStringLiteral("offline_screenshot_queue"), QString::fromUtf8(legacy));
        env->server().setReply(QString::fromLatin1(kUploadPath), HttpTestServer::json("{\"message\":\"down\"}", 503));
        const QJsonObject r = run(QStringLiteral("startup"));
        QVERIFY(r.value("ended").toBool());
        QCOMPARE(captured(uploads()), (QList<qint64>{100, 200, 300}));
        QCOMPARE(storedFile().size(), 3);
        PreferencesStore::instance().reload();
        QVERIFY(!PreferencesStore::instance().contains(QStringLiteral("offline_screenshot_queue")));
        const QDir outbox(Outbox::defaultDirectory());
        QCOMPARE(mode(outbox.path()), 0700);
        for (const QString &name : outbox.entryList({QStringLiteral("*.upload")}))
            QCOMPARE(mode(outbox.filePath(name)), 0600);
    }

    // What cannot be read of an old list is set aside, byte for byte (a whole list that is no
    // list, or each element that is no upload), and the start goes on with nothing to send.
    void corruptOldListIsSetAside_data()
    {
        QTest::addColumn<bool>("inPreference");
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QByteArrayList>("setAside");
        QTest::newRow("file: not JSON") << false << QByteArray("garbage") << QByteArrayList{"garbage"};
        const QByteArray cut = QJsonDocument(QJsonArray{item(100)}).toJson().left(60);
        QTest::newRow("file: truncated") << false << cut << QByteArrayList{cut};
        QTest::newRow("file: an object") << false << QByteArray("{\"a\":1}") << QByteArrayList{"{\"a\":1}"};
        QTest::newRow("file: array of numbers") << false << QByteArray("[1,2]") << QByteArrayList{"[1]", "[2]"};
        QTest::newRow("preference: not JSON") << true << QByteArray("[{") << QByteArrayList{"[{"};
        QTest::newRow("preference: array of texts") << true << QByteArray("[\"a\"]") << QByteArrayList{"[\"a\"]"};
    }
    void corruptOldListIsSetAside()
    {
        QFETCH(bool, inPreference);
        QFETCH(QByteArray, content);
        QFETCH(QByteArrayList, setAside);
        if (inPreference)
            env->setPreference(QStringLiteral("offline_screenshot_queue"), QString::fromUtf8(content));
        else
            writeOldList(content);
        const QJsonObject r = run(QStringLiteral("startup"));
        QVERIFY(!r.isEmpty());
        QCOMPARE(r.value("memory").toInt(), 0);
        QCOMPARE(uploads().size(), 0);
        const QDir aside(Outbox::defaultDirectory() + QStringLiteral("/set-aside"));
        QByteArrayList found;
        for (const QString &name : aside.entryList(QDir::Files, QDir::Name)) {
            QFile kept(aside.filePath(name));
            QVERIFY(kept.open(QIODevice::ReadOnly));
            found << kept.readAll();
            QCOMPARE(mode(kept.fileName()), 0600);
        }
        std::sort(found.begin(), found.end());
        std::sort(setAside.begin(), setAside.end());
        QCOMPARE(found, setAside);
        PreferencesStore::instance().reload();
        QVERIFY(!PreferencesStore::instance().contains(QStringLiteral("offline_screenshot_queue")));
        QVERIFY(!QFile::exists(oldListPath()));
    }

    // With the network up all along and no session running, a kept screenshot still goes once
    // the server takes uploads again: retried after a minute, then after doubling waits.
    void keptScreenshotIsRetriedWhileTheNetworkStaysUp()
    {
        env->server().enqueueReply(QString::fromLatin1(kUploadPath), HttpTestServer::json("{\"message\":\"busy\"}", 503));
        const QJsonObject r = run(QStringLiteral("retry"));
        QVERIFY(r.value("online").toBool());
        // (wait ended, "Syncing" lines so far) after 59 s, 60 s, 179 s, 180 s and an hour more.
        QCOMPARE(r.value("syncs").toArray(), (QJsonArray{true, 0, true, 1, true, 1, true, 2, true, 2}));
        QCOMPARE(captured(uploads()), (QList<qint64>{100, 100}));
        QCOMPARE(storedFile().size(), 0);
        QCOMPARE(r.value("memory").toInt(), 0);
    }

    // A failed upload is on disk at once, tagged with its session; the session's id, once known,
    // goes to its waiting items.
    void failedUploadsAreKeptAtOnceWithTheirSession()
    {
        const QJsonObject r = run(QStringLiteral("failedUploadsKeepSession"));
        const qint64 start = qint64(r.value("sessionStart").toDouble());
        const QJsonArray first = r.value("afterFirst").toArray();
        QCOMPARE(first.size(), 1);
        QCOMPARE(qint64(first.at(0)["session_started_at"].toDouble()), start);
        QCOMPARE(first.at(0)["timesheet_id"].toInt(), 0);
        QCOMPARE(r.value("afterId").toArray(), (QJsonArray{55, 55}));
    }
};

int main(int argc, char *argv[])
{
    QGuiApplication app(argc, argv);
    const QString scenario = qEnvironmentVariable("QUORVEL_OFFLINE_SCENARIO");
    if (!scenario.isEmpty())
        return runScenario(scenario);
    TestOfflineQueue test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_offline_queue.moc"
