// The tray icon and the dock entry's timer, seen by a tray host's registry (a test
// StatusNotifierWatcher on its own connection to a private dbus-daemon) while the real engine runs
// sessions against the scripted HTTP server in virtual time.
#include "engine_test_env.h"
#include "notification_daemon.h"

#include "common/clock.h"
#include "platform/sni_types.h"
#include "platform/status_notifier_item.h"
#include "platform/window_manager.h"
#include "services/tracking_engine.h"
#include "utils/taskbar_timer.h"
#include "utils/tray_icon.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QDBusVariant>
#include <QtTest>

using namespace std::chrono_literals;

namespace {

// The registry tray hosts run: it takes registrations and lets the test read what it would show.
// The program's objects live in this process too, so every call here is asynchronous and waited
// for with the event loop running.
class TestWatcher : public QObject
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.kde.StatusNotifierWatcher")
    Q_PROPERTY(bool IsStatusNotifierHostRegistered READ hostRegistered)
    Q_PROPERTY(int ProtocolVersion READ protocolVersion)

public:
    explicit TestWatcher(const QString &address)
        : m_bus(QDBusConnection::connectToBus(address, QStringLiteral("watcher")))
    {
        m_bus.connect(QString(), QStringLiteral("/com/canonical/unity/launcherentry/quorvel"),
                      QStringLiteral("com.canonical.Unity.LauncherEntry"), QStringLiteral("Update"), this,
                      SLOT(onLauncherUpdate(QString, QVariantMap)));
    }
    ~TestWatcher() override { QDBusConnection::disconnectFromBus(QStringLiteral("watcher")); }

    bool claim()
    {
        return m_bus.registerObject(QStringLiteral("/StatusNotifierWatcher"), this, QDBusConnection::ExportAllContents)
               && m_bus.registerService(QStringLiteral("org.kde.StatusNotifierWatcher"));
    }

    bool hostRegistered() const { return true; }
    int protocolVersion() const { return 0; }

    QString itemOwner; // the unique name that registered
    QString itemService;
    QList<QVariantMap> launcherUpdates;

    QDBusMessage call(const QString &path, const QString &interface, const QString &method, const QVariantList &args)
    {
        QDBusMessage msg = QDBusMessage::createMethodCall(itemOwner, path, interface, method);
        msg.setArguments(args);
        QDBusPendingCall pending = m_bus.asyncCall(msg);
        QDeadlineTimer deadline(5000);
        while (!pending.isFinished() && !deadline.hasExpired())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        return pending.reply();
    }

    SniToolTip toolTip()
    {
        const QDBusMessage reply = call(QStringLiteral("/StatusNotifierItem"), QStringLiteral("org.freedesktop.DBus.Properties"),
                                        QStringLiteral("Get"),
                                        {QStringLiteral("org.kde.StatusNotifierItem"), QStringLiteral("ToolTip")});
        SniToolTip tip;
        if (reply.type() == QDBusMessage::ReplyMessage)
            reply.arguments().value(0).value<QDBusVariant>().variant().value<QDBusArgument>() >> tip;
        return tip;
    }

    QString menuPath()
    {
        const QDBusMessage reply = call(QStringLiteral("/StatusNotifierItem"), QStringLiteral("org.freedesktop.DBus.Properties"),
                                        QStringLiteral("Get"), {QStringLiteral("org.kde.StatusNotifierItem"), QStringLiteral("Menu")});
        return reply.arguments().value(0).value<QDBusVariant>().variant().value<QDBusObjectPath>().path();
    }

    // The menu's entries as a host reads them: id and label, "(off)" after a disabled one.
    QList<QPair<int, QString>> menu()
    {
        const QDBusMessage reply = call(menuPath(), QStringLiteral("com.canonical.dbusmenu"), QStringLiteral("GetLayout"),
                                        {0, -1, QStringList()});
        QList<QPair<int, QString>> entries;
        if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().size() != 2)
            return entries;
        DBusMenuLayout root;
        reply.arguments().at(1).value<QDBusArgument>() >> root;
        for (const DBusMenuLayout &child : root.children) {
            QString label = child.properties.value(QStringLiteral("label")).toString();
            if (!child.properties.value(QStringLiteral("enabled"), true).toBool())
                label += QStringLiteral(" (off)");
            entries.append({child.id, label});
        }
        return entries;
    }

    void click(int id)
    {
        call(menuPath(), QStringLiteral("com.canonical.dbusmenu"), QStringLiteral("Event"),
             {id, QStringLiteral("clicked"), QVariant::fromValue(QDBusVariant(0)), 0u});
    }

public slots:
    void RegisterStatusNotifierItem(const QString &service, const QDBusMessage &message)
    {
        itemOwner = message.service();
        itemService = service;
    }
    void RegisterStatusNotifierHost(const QString &) {}

private slots:
    void onLauncherUpdate(const QString &appUri, const QVariantMap &properties)
    {
        if (appUri == QLatin1String("application://quorvel.desktop"))
            launcherUpdates.append(properties);
    }

private:
    QDBusConnection m_bus;
};

bool waitFor(const std::function<bool()> &condition, int timeoutMs = 5000)
{
    QDeadlineTimer deadline(timeoutMs);
    while (!condition() && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    return condition();
}

TrackingEngine *engine()
{
    return TrackingEngine::instance();
}

bool start()
{
    return awaitTask(engine()->startTimer(7, 3, QStringLiteral("Harbour"), QStringLiteral("Write report")));
}

} // namespace

class TestTrayIcon : public QObject
{
    Q_OBJECT

    std::unique_ptr<NotificationDaemon> bus;
    std::unique_ptr<EngineTestEnv> env;
    int testIndex = 0;

private slots:
    void initTestCase()
    {
        QString error;
        bus = NotificationDaemon::start(QString(), &error); // before anything here uses the session bus
        QVERIFY2(bus, qPrintable(error));
    }

    void init()
    {
        QDateTime origin = QDateTime::currentDateTime().addSecs(6 * 3600 * ++testIndex);
        Clock::useVirtualTime(origin);
        env = std::make_unique<EngineTestEnv>(QJsonObject{{QStringLiteral("screenshot_time_interval"), 5}});
        env->setPreference(QStringLiteral("notifications_enabled"), false);
    }

    void cleanup()
    {
        stopEngineSession();
        Clock::useRealTime();
        env.reset();
    }

    // No tray host: nothing fails and a close only minimises. A host that comes later gets the
    // icon, and closing then hides the window to it.
    void registersWhenAWatcherAppears()
    {
        TrayIcon tray(engine());
        QCoreApplication::processEvents();
        QVERIFY(!tray.item().isShown());
        QVERIFY(!WindowManager::instance().isTrayAvailable());

        TestWatcher watcher(bus->busAddress());
        QVERIFY(watcher.claim());
        QVERIFY(waitFor([&] { return tray.item().isShown(); }));
        QCOMPARE(watcher.itemService, tray.item().serviceName());
        QVERIFY(WindowManager::instance().isTrayAvailable());
        QCOMPARE(watcher.menu(), (QList<QPair<int, QString>>{{TrayIcon::OpenEntry, QStringLiteral("Open Quorvel")}}));
        QCOMPARE(watcher.toolTip().description, QStringLiteral("No timer running"));
    }

    // The running task and its clock in the tooltip, Stop in the menu, and Stop ends the session.
    void menuStopEndsTheSession()
    {
        TestWatcher watcher(bus->busAddress());
        QVERIFY(watcher.claim());
        TrayIcon tray(engine());
        QVERIFY(waitFor([&] { return tray.item().isShown(); }));
        QVERIFY(start());
        Clock::advance(65s);

        const SniToolTip tip = watcher.toolTip();
        QCOMPARE(tip.title, QStringLiteral("Quorvel"));
        QCOMPARE(tip.description, QStringLiteral("Write report (Harbour)\n00:01:05"));
        QCOMPARE(watcher.menu(), (QList<QPair<int, QString>>{{TrayIcon::OpenEntry, QStringLiteral("Open Quorvel")},
                                                              {TrayIcon::SessionEntry, QStringLiteral("Stop")},
                                                              {TrayIcon::TaskEntry, QStringLiteral("Write report (Harbour) (off)")}}));

        watcher.click(TrayIcon::TaskEntry); // a label, not an action
        QVERIFY(engine()->isTimerRunning());
        watcher.click(TrayIcon::SessionEntry);
        QVERIFY(waitFor([] { return !engine()->isTimerRunning(); }));
        QVERIFY(waitFor([&] { return watcher.menu().size() == 1; }));
        QCOMPARE(watcher.toolTip().description, QStringLiteral("No timer running"));
    }

    // The dock entry fills through the screenshot interval while the worker wants it shown, and is
    // cleared when the session stops.
    void dockEntryFollowsTheSession_data()
    {
        QTest::addColumn<QVariant>("preference");
        QTest::addColumn<bool>("shown");
        QTest::newRow("never set") << QVariant() << true;
        QTest::newRow("on") << QVariant(true) << true;
        QTest::newRow("off") << QVariant(false) << false;
    }
    void dockEntryFollowsTheSession()
    {
        QFETCH(QVariant, preference);
        QFETCH(bool, shown);
        if (preference.isValid())
            env->setPreference(QStringLiteral("show_timer_in_taskbar"), preference);
        TestWatcher watcher(bus->busAddress());
        TaskbarTimer taskbar(engine());
        QVERIFY(start());
        Clock::advance(150s); // half of the 5-minute interval, its first capture long past
        const std::optional<double> progress = taskbar.intervalProgress();
        QVERIFY(progress.has_value());
        QVERIFY2(*progress > 0 && *progress <= 0.5, qPrintable(QString::number(*progress)));
        if (!shown) {
            QTest::qWait(100);
            QVERIFY(watcher.launcherUpdates.isEmpty());
            return;
        }
        QVERIFY(waitFor([&] {
            return !watcher.launcherUpdates.isEmpty()
                   && watcher.launcherUpdates.last().value(QStringLiteral("progress")).toDouble() > 0;
        }));
        QVERIFY(watcher.launcherUpdates.last().value(QStringLiteral("progress-visible")).toBool());
        QVERIFY(!watcher.launcherUpdates.last().value(QStringLiteral("count-visible")).toBool());
        QVERIFY(awaitTask(engine()->stopTimer()));
        QVERIFY(waitFor([&] { return !watcher.launcherUpdates.last().value(QStringLiteral("progress-visible")).toBool(); }));
    }
};

QTEST_MAIN(TestTrayIcon)
#include "tst_tray_icon.moc"
