// A session in native mode, end to end: the X11 activity backend watches a real X server, the test types,
// clicks and moves the pointer in another application's window through XTest, and the real
// quorvel-server records exactly those counts with that window's names, interval by interval.
// Input the program's own window reports meanwhile is not added on top.
#include "organisation_seed.h"
#include "program_sign_in.h"
#include "server_process.h"
#include "x_desk.h"
#include "x_server.h"

#include "common/clock.h"
#include "http_test_server.h"
#include "log_capture.h"
#include "services/native_activity_tracker.h"
#include "platform/activity/x11_activity_backend.h"
#include "platform/preferences_store.h"
#include "services/api_service.h"
#include "services/hybrid_activity_tracker.h"
#include "services/tracking_engine.h"

#include <QDeadlineTimer>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QtTest>

using namespace std::chrono_literals;

namespace {

constexpr unsigned kKeyA = 38, kKeyS = 39, kKeyD = 40;

// Waits on the real event loop until every request the queue took out has an outcome.
bool settleQueue(const LogCapture &log)
{
    QDeadlineTimer deadline(20000);
    auto pending = [&] {
        return log.countStartingWith({QStringLiteral("Processing screenshot request from queue")})
            > log.countStartingWith({QStringLiteral("Failed to upload screenshot"), QStringLiteral("Screenshot uploaded successfully"),
                                QStringLiteral("Failed to capture"), QStringLiteral("Error processing")});
    };
    while (pending() && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 20);
    return !pending();
}

// One virtual second, then real time for what it started.
bool step(const LogCapture &log)
{
    Clock::advance(1s);
    return settleQueue(log);
}

// The session's counts as the engine would read them now (no reset).
ActivityCounts liveCounts()
{
    return HybridActivityTracker::instance()->getActivityData();
}

struct StoredUpload
{
    qint64 keystrokes = -1, clicks = -1, movement = -1;
    QString app, title;
};

} // namespace

class TestEngineNativeActivity : public QObject
{
    Q_OBJECT

    QTemporaryDir home;
    std::unique_ptr<XServer> x;
    std::unique_ptr<XDesk> desk;
    std::unique_ptr<X11ActivityBackend> backend;
    std::unique_ptr<ServerProcess> server;
    OrganisationSeed org;

    // What the server stored for the task, in capture order.
    QList<StoredUpload> storedUploads(qint64 taskId)
    {
        QList<StoredUpload> out;
        {
            QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("inspect"));
            db.setDatabaseName(home.filePath(QStringLiteral("server-data/quorvel.sqlite")));
            db.setConnectOptions(QStringLiteral("QSQLITE_OPEN_READONLY;QSQLITE_BUSY_TIMEOUT=5000"));
            if (db.open()) {
                QSqlQuery q(db);
                q.prepare(QStringLiteral("SELECT u.keystroke_count, u.mouseclick_count, u.mouse_movement_pixels,"
                                         " u.active_app, u.active_window_title FROM uploads u"
                                         " JOIN timesheets t ON t.id = u.timesheet_id WHERE t.task_id = ?"
                                         " ORDER BY u.time_captured, u.id"));
                q.addBindValue(taskId);
                if (q.exec())
                    while (q.next())
                        out.append({q.value(0).toLongLong(), q.value(1).toLongLong(), q.value(2).toLongLong(),
                                    q.value(3).toString(), q.value(4).toString()});
            }
        }
        QSqlDatabase::removeDatabase(QStringLiteral("inspect"));
        return out;
    }

private slots:
    void initTestCase()
    {
        qputenv("HOME", QFile::encodeName(home.path()));
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(home.filePath(QStringLiteral("config"))));
        qputenv("XDG_DATA_HOME", QFile::encodeName(home.filePath(QStringLiteral("share"))));
        PreferencesStore::instance().reload();
        PreferencesStore::instance().setValue(QStringLiteral("notifications_enabled"), false);
        PreferencesStore::instance().setValue(QStringLiteral("sound_enabled"), false);

        QString error;
        x = XServer::startXvfb(1280, 800, 24, true, &error);
        QVERIFY2(x, qPrintable(error));
        qputenv("DISPLAY", x->display().toLocal8Bit());
        desk = std::make_unique<XDesk>(x->display());
        QVERIFY(desk->isOpen());
        QVERIFY(desk->startWindowManager(x->environment()));

        // The backend as the program chooses it on an X11 desktop.
        backend = std::make_unique<X11ActivityBackend>(x->display().toLocal8Bit());
        NativeActivityTracker::instance()->setBackend(backend.get());

        server = std::make_unique<ServerProcess>(home.filePath(QStringLiteral("server-data")));
        QVERIFY2(org.create(*server, &error), qPrintable(error));
        QVERIFY2(server->start(&error), qPrintable(error));
        QVERIFY2(signInAsProgram(server->baseUrl(), org, &error), qPrintable(error));
    }

    void cleanupTestCase()
    {
        NativeActivityTracker::instance()->setBackend(nullptr);
        if (server)
            server->stop();
    }

    void sessionUploadsTheInputOfAnotherWindow()
    {
        LogCapture log;
        TrackingEngine *engine = TrackingEngine::instance();
        // Virtual time from the real present, so capture times are ones the server accepts.
        Clock::useVirtualTime(QDateTime::currentDateTime());
        QVERIFY(awaitTask(engine->initialize(), 20000));

        // Another application's window, in front, under the pointer (moves stay inside it).
        const QByteArray title = "Soundings \xe2\x80\x94 quay \xce\xa3"; // "Soundings — quay Σ"
        const unsigned long chart = desk->createWindow("Chartplotter", false);
        QVERIFY(chart);
        desk->setTitle(chart, title);
        desk->activate(chart);
        QTRY_COMPARE(desk->activeWindow(), chart);
        const QPoint centre = desk->centreOf(chart);
        QVERIFY(!centre.isNull());
        desk->moveTo(centre.x(), centre.y());

        awaitTask(engine->startTimer(org.measureTaskId, org.projectId, QStringLiteral("Harbour Survey"), QStringLiteral("Measure")));
        QVERIFY(log.contains(QStringLiteral("Activity tracking started in native mode")));
        QTRY_COMPARE(backend->foreground().app, QStringLiteral("Chartplotter"));

        // First interval: typed, clicked and moved in the other window, while the program's own
        // window reports input of its own.
        for (unsigned key : {kKeyA, kKeyS, kKeyD, kKeyA, kKeyS, kKeyD, kKeyA})
            desk->tap(key);
        for (int i = 0; i < 3; ++i)
            desk->click(1);

        // Positions are sampled, so a reversal counts once the first leg is seen.
        desk->moveBy(30, 40);
        QTRY_COMPARE(liveCounts().movement, 50);
        desk->moveBy(-60, -80);
        for (int i = 0; i < 5; ++i)
            engine->recordKeystroke();
        engine->recordMouseClick();
        engine->recordMouseMovement(400);
        QTRY_COMPARE(liveCounts().movement, 150);
        QCOMPARE(liveCounts().keystrokes, 7);

        for (int t = 1; t <= 12; ++t)
            QVERIFY(step(log));
        QCOMPARE(log.countStartingWith({QStringLiteral("Screenshot uploaded successfully")}), 1);

        // Second interval: less of everything; the first interval's counts were reset at capture.
        desk->tap(kKeyD);
        desk->tap(kKeyS);
        desk->click(1);
        desk->moveBy(0, 25);
        engine->recordKeystroke();
        engine->recordMouseMovement(90);
        QTRY_COMPARE(liveCounts().movement, 25);
        for (int t = 0; t < 5; ++t) // the shot at stop needs 3 s since the last one
            QVERIFY(step(log));
        QVERIFY(awaitTask(engine->stopTimer(), 20000));
        for (int t = 0; t < 3; ++t)
            QVERIFY(step(log));
        QCOMPARE(log.countStartingWith({QStringLiteral("Screenshot uploaded successfully")}), 2);

        const QList<StoredUpload> uploads = storedUploads(org.measureTaskId);
        QCOMPARE(uploads.size(), 2);
        const QString expectedTitle = QString::fromUtf8(title);
        const StoredUpload first = uploads.at(0), second = uploads.at(1);
        QCOMPARE(first.keystrokes, 7);
        QCOMPARE(first.clicks, 3);
        QCOMPARE(first.movement, 150);
        QCOMPARE(first.app, QStringLiteral("Chartplotter"));
        QCOMPARE(first.title, expectedTitle);
        QCOMPARE(second.keystrokes, 2);
        QCOMPARE(second.clicks, 1);
        QCOMPARE(second.movement, 25);
        QCOMPARE(second.app, QStringLiteral("Chartplotter"));
        QCOMPARE(second.title, expectedTitle);
    }
};

int main(int argc, char *argv[])
{
    QGuiApplication app(argc, argv);
    TestEngineNativeActivity test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_engine_native_activity.moc"
