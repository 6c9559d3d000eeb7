// Desktop notifications on a private session bus: one popup per event on a real notification
// daemon (dunst under Xvfb), the wire details through a recording notification service, and
// notify-send and the sound players as recording stand-ins first on PATH.
#include "engine_test_env.h"
#include "notification_daemon.h"
#include "x_server.h"

#include "common/clock.h"
#include "log_capture.h"
#include "platform/login_session_watch.h"
#include "platform/window_manager.h"
#include "services/hybrid_activity_tracker.h"
#include "services/tracking_engine.h"

#include <QDBusConnection>
#include <QDBusContext>
#include <QDBusMessage>
#include <QQuickWindow>
#include <QtTest>

using namespace std::chrono_literals;

namespace {

TrackingEngine *engine()
{
    return TrackingEngine::instance();
}

// A notification service of the test's own, on its own bus connection: records every Notify
// call, or answers each with an error.
class RecordingNotificationService : public QObject, protected QDBusContext
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")
public:
    struct Call
    {
        QString appName;
        uint replacesId = 0;
        QString icon;
        QString summary;
        QString body;
        QStringList actions;
        QVariantMap hints;
        int expireTimeout = 0;
        uint answeredId = 0;
    };
    QList<Call> calls;
    bool failing = false;

    explicit RecordingNotificationService(const QString &busAddress)
        : m_bus(QDBusConnection::connectToBus(busAddress, QStringLiteral("recording-notifications")))
    {
        m_bus.registerObject(QStringLiteral("/org/freedesktop/Notifications"), this, QDBusConnection::ExportAllSlots);
        m_bus.registerService(QStringLiteral("org.freedesktop.Notifications"));
    }
    ~RecordingNotificationService() override
    {
        m_bus.unregisterService(QStringLiteral("org.freedesktop.Notifications"));
        m_bus.unregisterObject(QStringLiteral("/org/freedesktop/Notifications"));
        QDBusConnection::disconnectFromBus(QStringLiteral("recording-notifications"));
    }

public slots:
    uint Notify(const QString &appName, uint replacesId, const QString &icon, const QString &summary,
                const QString &body, const QStringList &actions, const QVariantMap &hints, int expireTimeout)
    {
        if (failing) {
            sendErrorReply(QStringLiteral("org.freedesktop.DBus.Error.Failed"), QStringLiteral("no room on screen"));
            return 0;
        }
        const uint id = replacesId ? replacesId : ++m_nextId;
        calls.append({appName, replacesId, icon, summary, body, actions, hints, expireTimeout, id});
        return id;
    }

private:
    QDBusConnection m_bus;
    uint m_nextId = 100;
};

const QStringList kSilenceHints{QStringLiteral("--hint=string:sound-name:silent"), QStringLiteral("--hint=int:suppress-sound:1"),
                                QStringLiteral("--hint=string:suppress-sound:1"), QStringLiteral("--hint=string:sound-file:"),
                                QStringLiteral("--hint=bool:sound-enabled:false")};
const QString kTestTitle = QStringLiteral("Test Notification");
const QString kTestText = QStringLiteral("If you see this, notifications are working!\nThis is a test notification from Quorvel");

QString installedIcon()
{
    return QCoreApplication::applicationDirPath() + QStringLiteral("/data/quorvel_assets/assets/images/quorvel_icon.png");
}

} // namespace

class TestEngineNotifications : public QObject
{
    Q_OBJECT

    std::unique_ptr<XServer> x;
    std::unique_ptr<NotificationDaemon> daemon;
    std::unique_ptr<EngineTestEnv> env;

    RecordingPrograms &programs() { return env->programs(); }

private slots:
    void initTestCase()
    {
        QString error;
        x = XServer::startXvfb(1024, 768, 24, true, &error);
        QVERIFY2(x, qPrintable(error));
        daemon = NotificationDaemon::start(x->display(), &error);
        QVERIFY2(daemon, qPrintable(error));
        env = std::make_unique<EngineTestEnv>(QJsonObject{{QStringLiteral("screenshot_time_interval"), 5}});
        LogCapture log;
        QVERIFY(awaitTask(engine()->initialize()));
        QVERIFY(log.contains(QStringLiteral("Notification client initialized successfully")));
        QVERIFY(QFile::exists(installedIcon()));
    }

    void init()
    {
        programs().clear();
        env->setPreference(QStringLiteral("notifications_enabled"), true);
        env->setPreference(QStringLiteral("sound_enabled"), true); // Silent Mode
    }

    void cleanupTestCase()
    {
        if (engine()->isTimerRunning())
            awaitTask(engine()->stopTimer());
        env.reset();
        daemon.reset();
    }

    // No notification service on the bus: notify-send carries the popup, then the sound rule.
    void noServiceFallsBackToNotifySend_data()
    {
        QTest::addColumn<bool>("silent");
        QTest::newRow("Silent Mode") << true;
        QTest::newRow("sound on") << false;
    }
    void noServiceFallsBackToNotifySend()
    {
        QFETCH(bool, silent);
        QVERIFY(!daemon->serviceOwned());
        env->setPreference(QStringLiteral("sound_enabled"), silent);
        LogCapture log;
        QVERIFY(awaitTask(engine()->testNotification()));
        QStringList expected{QStringLiteral("--urgency=normal"), QStringLiteral("--app-name=Quorvel"),
                             QStringLiteral("--icon=") + installedIcon(), QStringLiteral("--expire-time=5000"),
                             QStringLiteral("--hint=int:transient:1")};
        if (silent)
            expected << kSilenceHints;
        expected << kTestTitle << kTestText;
        QCOMPARE(programs().runs(QStringLiteral("notify-send")), QList<QStringList>{expected});
        const QList<QStringList> played = programs().runs(QStringLiteral("paplay"));
        QCOMPARE(played.size(), silent ? 0 : 1);
        if (!silent)
            QCOMPARE(played.constFirst(), QStringList{QStringLiteral("/usr/share/sounds/freedesktop/stereo/message.oga")});
        QVERIFY(programs().runs(QStringLiteral("canberra-gtk-play")).isEmpty());
        QVERIFY(log.contains(QStringLiteral("Silent Mode enabled: %1, playSound param: true, Will play sound: %2")
                                 .arg(silent ? "true" : "false", silent ? "false" : "true")));
        QVERIFY(log.contains(QStringLiteral("Notification shown: Test Notification - ") + kTestText.split('\n').join(' ')));
    }

    // Missing tools: the error is logged and the fallback sound plays unless Silent Mode is on.
    void missingToolsAreLoggedAndNeverStopTheCaller_data()
    {
        QTest::addColumn<QStringList>("present");
        QTest::addColumn<bool>("silent");
        QTest::addColumn<QStringList>("lines");
        QTest::addColumn<int>("canberraRuns");
        QTest::newRow("no notify-send, sound on") << QStringList{"paplay", "canberra-gtk-play"} << false
                                                  << QStringList{"notify-send or sound error: "} << 1;
        QTest::newRow("no notify-send, silent") << QStringList{"paplay", "canberra-gtk-play"} << true
                                                << QStringList{"notify-send or sound error: "} << 0;
        QTest::newRow("no paplay") << QStringList{"notify-send", "canberra-gtk-play"} << false
                                   << QStringList{"Playing notification sound via paplay", "notify-send or sound error: "} << 1;
        QTest::newRow("nothing at all") << QStringList{} << false
                                        << QStringList{"notify-send or sound error: ", "canberra-gtk-play error: "} << 0;
    }
    void missingToolsAreLoggedAndNeverStopTheCaller()
    {
        QFETCH(QStringList, present);
        QFETCH(bool, silent);
        QFETCH(QStringList, lines);
        QFETCH(int, canberraRuns);
        RecordingPrograms tools;
        for (const QString &p : present)
            tools.add(p);
        tools.restrictPath();
        env->setPreference(QStringLiteral("sound_enabled"), silent);
        LogCapture log;
        QVERIFY(awaitTask(engine()->testNotification()));
        for (const QString &l : lines)
            QVERIFY2(log.anyContains(l), qPrintable(l));
        QCOMPARE(tools.runs(QStringLiteral("canberra-gtk-play")).size(), canberraRuns);
        if (canberraRuns)
            QCOMPARE(tools.runs(QStringLiteral("canberra-gtk-play")).constFirst(),
                     (QStringList{QStringLiteral("-i"), QStringLiteral("message")}));
        QVERIFY(log.anyContains(QStringLiteral("Notification shown: Test Notification")));
    }

    void disabledNotificationsShowNothing()
    {
        env->setPreference(QStringLiteral("notifications_enabled"), false);
        LogCapture log;
        QVERIFY(awaitTask(engine()->testNotification()));
        QVERIFY(log.contains(QStringLiteral("Notifications disabled by user preference")));
        QVERIFY(programs().runs(QStringLiteral("notify-send")).isEmpty());
        QVERIFY(!log.anyContains(QStringLiteral("Notification shown")));
    }

    // What goes over the bus: one call with the urgency, the icon beside the executable, 5000 ms,
    // transient, the default action, and in Silent Mode the sound-suppressing hints.
    void oneNotifyCallCarriesEverything()
    {
        RecordingNotificationService service(daemon->busAddress());
        QTRY_VERIFY(daemon->serviceOwned());
        QVERIFY(awaitTask(engine()->testNotification()));
        env->setPreference(QStringLiteral("sound_enabled"), false);
        QVERIFY(awaitTask(engine()->testNotification()));
        QCOMPARE(service.calls.size(), 2);
        for (const auto &call : service.calls) {
            QCOMPARE(call.appName, QStringLiteral("Quorvel"));
            QCOMPARE(call.icon, installedIcon());
            QCOMPARE(call.summary, kTestTitle);
            QCOMPARE(call.body, kTestText);
            QCOMPARE(call.actions, (QStringList{QStringLiteral("default"), QStringLiteral("Open Quorvel")}));
            QCOMPARE(call.expireTimeout, 5000);
            QCOMPARE(call.hints.value(QStringLiteral("urgency")).toInt(), 1);
            QCOMPARE(call.hints.value(QStringLiteral("transient")), QVariant(true));
        }
        const QVariantMap silentHints = service.calls.at(0).hints;
        QCOMPARE(silentHints.value(QStringLiteral("suppress-sound")), QVariant(true));
        QCOMPARE(silentHints.value(QStringLiteral("sound-name")), QVariant(QStringLiteral("silent")));
        QCOMPARE(silentHints.value(QStringLiteral("sound-enabled")), QVariant(false));
        QVERIFY(!service.calls.at(1).hints.contains(QStringLiteral("suppress-sound")));
        // One popup per event: notify-send never runs while a service answers; the sound does.
        QVERIFY(programs().runs(QStringLiteral("notify-send")).isEmpty());
        QCOMPARE(programs().runs(QStringLiteral("paplay")).size(), 1);
    }

    // "tracking" in the title and "limited" in the body: low urgency; the tracker's own
    // limited-tracking notice does not say "limited" in its body, so it stays normal.
    void urgencyFollowsTitleAndBody()
    {
        RecordingNotificationService service(daemon->busAddress());
        QTRY_VERIFY(daemon->serviceOwned());
        QVERIFY(awaitTask(engine()->startTimer(7, 1, QStringLiteral("Harbour"), QStringLiteral("Measure"))));
        HybridActivityTracker *tracker = HybridActivityTracker::instance();
        QVERIFY(tracker->onNotification);
        tracker->onNotification(QStringLiteral("Limited Activity Tracking"),
                                QStringLiteral("Quorvel is tracking activity within the app only. For enhanced tracking "
                                               "across all applications, please enable input monitoring permissions."));
        tracker->onNotification(QStringLiteral("Tracking notice"), QStringLiteral("Running in Limited mode"));
        QTRY_COMPARE(service.calls.size(), 3);
        QVERIFY(awaitTask(engine()->stopTimer()));
        QCOMPARE(service.calls.at(1).hints.value(QStringLiteral("urgency")).toInt(), 1);
        QCOMPARE(service.calls.at(2).hints.value(QStringLiteral("urgency")).toInt(), 0);
        QCOMPARE(service.calls.at(2).body, QStringLiteral("Running in Limited mode"));
    }

    // The same id (the same millisecond, or 100 s later) replaces our own earlier popup, never
    // another program's.
    void sameIdReplacesOurEarlierPopup()
    {
        RecordingNotificationService service(daemon->busAddress());
        QTRY_VERIFY(daemon->serviceOwned());
        Clock::useVirtualTime(QDateTime::currentDateTime());
        QVERIFY(awaitTask(engine()->testNotification()));
        Clock::advance(100s);
        QVERIFY(awaitTask(engine()->testNotification()));
        Clock::advance(1s);
        QVERIFY(awaitTask(engine()->testNotification()));
        Clock::useRealTime();
        QCOMPARE(service.calls.size(), 3);
        QCOMPARE(service.calls.at(1).replacesId, service.calls.at(0).answeredId);
        QVERIFY(service.calls.at(2).replacesId != service.calls.at(0).answeredId);
    }

    void serviceAnsweringWithAnErrorIsLogged()
    {
        RecordingNotificationService service(daemon->busAddress());
        service.failing = true;
        QTRY_VERIFY(daemon->serviceOwned());
        env->setPreference(QStringLiteral("sound_enabled"), false);
        LogCapture log;
        QVERIFY(awaitTask(engine()->testNotification()));
        QVERIFY(log.anyContains(QStringLiteral("Failed to show notification: org.freedesktop.DBus.Error.Failed: no room on screen")));
        QVERIFY(programs().runs(QStringLiteral("notify-send")).isEmpty());
        QVERIFY(programs().runs(QStringLiteral("paplay")).isEmpty());
        QVERIFY(!log.anyContains(QStringLiteral("Notification shown")));
    }

    // A real daemon: one popup per event of a session, with its text and urgency; activating
    // one brings the window back.
    void sessionEventsOnARealDaemon()
    {
        QString error;
        QVERIFY2(daemon->startDunst(&error), qPrintable(error));
        QVERIFY(awaitTask(engine()->startTimer(7, 1, QStringLiteral("Harbour"), QStringLiteral("Measure"))));
        QVERIFY(awaitTask(engine()->stopTimer()));
        QVERIFY(awaitTask(engine()->testNotification()));
        QTRY_COMPARE(daemon->displayedCount(), 3);
        daemon->closeAll();
        const QList<NotificationDaemon::Shown> shown = daemon->history();
        QCOMPARE(shown.size(), 3);
        QCOMPARE(shown.at(0).summary, QStringLiteral("Timer Started"));
        QCOMPARE(shown.at(0).body, QStringLiteral("Harbour\nNow tracking time for \"Measure\""));
        QCOMPARE(shown.at(1).summary, QStringLiteral("Timer Stopped"));
        QVERIFY(shown.at(1).body.startsWith(QStringLiteral("Measure\nTotal time tracked: 00:00:")));
        QCOMPARE(shown.at(2).summary, kTestTitle);
        for (const auto &s : shown) {
            QCOMPARE(s.appName, QStringLiteral("Quorvel"));
            QCOMPARE(s.urgency, QStringLiteral("normal"));
            QCOMPARE(s.iconPath, installedIcon());
            QCOMPARE(s.timeoutMs, qint64(5000));
        }
        QVERIFY(programs().runs(QStringLiteral("notify-send")).isEmpty());

        // "Open Quorvel": the window comes back from the taskbar.
        QQuickWindow window;
        window.resize(300, 200);
        WindowManager::instance().attachWindow(&window);
        window.showMinimized();
        QTRY_VERIFY(window.windowStates() & Qt::WindowMinimized);
        LogCapture log;
        QVERIFY(awaitTask(engine()->testNotification()));
        QTRY_COMPARE(daemon->displayedCount(), 1);
        QVERIFY(daemon->activateTopmost());
        QTRY_VERIFY(log.contains(QStringLiteral("Notification clicked: null")));
        QTRY_VERIFY(!(window.windowStates() & Qt::WindowMinimized));
        QVERIFY(window.isVisible());
        WindowManager::instance().attachWindow(nullptr);
    }

    // The worker comes back to the pause notice: it is still on screen, and its Resume resumes
    // the paused session; the resumed notice takes its place. (The idle and the away pause post
    // the same notice; the screen lock is the one this X server lets a test cause at once.)
    void pauseNoticeResumesTheSession()
    {
        QString error;
        if (!daemon->serviceOwned())
            QVERIFY2(daemon->startDunst(&error), qPrintable(error));
        QVERIFY(awaitTask(engine()->startTimer(7, 1, QStringLiteral("Harbour"), QStringLiteral("Measure"))));
        daemon->closeAll();
        LogCapture log;
        emit LoginSessionWatch::instance().lockedChanged(true);
        emit LoginSessionWatch::instance().lockedChanged(false);
        QVERIFY(engine()->isTimerPaused());
        QTRY_VERIFY(log.anyContains(QStringLiteral("Notification shown: Timer Paused - ")));
        QCOMPARE(daemon->displayedCount(), 1);
        QTest::qWait(300); // nothing else comes, and the notice stays
        QCOMPARE(daemon->displayedCount(), 1);

        QVERIFY(daemon->chooseAction(QStringLiteral("Resume")));
        QTRY_VERIFY(!engine()->isTimerPaused());
        QVERIFY(log.contains(QStringLiteral("Resume chosen on the pause notice")));
        QTRY_VERIFY(log.anyContains(QStringLiteral("Notification shown: Timer Resumed")));
        // In the pause notice's place: no popup with a stale Resume is left behind.
        QTRY_COMPARE(daemon->displayedCount(), 1);
        daemon->closeAll();
        QList<NotificationDaemon::Shown> shown = daemon->history();
        QCOMPARE(shown.last().summary, QStringLiteral("Timer Resumed"));
        QCOMPARE(shown.at(shown.size() - 2).summary, QStringLiteral("Timer Started"));

        // The next pause's notice does not time out: it waits for the worker.
        emit LoginSessionWatch::instance().lockedChanged(true);
        emit LoginSessionWatch::instance().lockedChanged(false);
        QTRY_COMPARE(daemon->displayedCount(), 1);
        daemon->closeAll();
        shown = daemon->history();
        QCOMPARE(shown.last().summary, QStringLiteral("Timer Paused"));
        QCOMPARE(shown.last().timeoutMs, qint64(0));
        QVERIFY(awaitTask(engine()->stopTimer()));
    }
};

QTEST_MAIN(TestEngineNotifications)
#include "tst_engine_notifications.moc"
