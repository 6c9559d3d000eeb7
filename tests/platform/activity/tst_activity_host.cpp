#include "x_desk.h"
#include "x_server.h"

#include "platform/activity/activity_host.h"
#include "platform/activity/wayland_activity_backend.h"
#include "platform/activity/x11_activity_backend.h"
#include "platform/activity_channel.h"
#include "services/native_activity_tracker.h"

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

using Kind = ActivityHost::BackendKind;
Q_DECLARE_METATYPE(ActivityHost::BackendKind)

namespace {

ChannelReply call(const QString &method)
{
    return QCoro::waitFor(ActivityChannel::instance().invokeMethod(method));
}

const QStringList kMethods{"checkPermissions", "startTracking", "stopTracking", "getActivityData", "resetCounters"};

} // namespace

// The host side of the activity channel: which backend a session gets, and the channel's
// calls and reports answered from a real backend.
class TestActivityHost : public QObject
{
    Q_OBJECT

private slots:
    void backendFollowsTheSession_data()
    {
        QTest::addColumn<QString>("platform");
        QTest::addColumn<QStringList>("environment");
        QTest::addColumn<Kind>("expected");
        QTest::newRow("X11 session") << "xcb" << QStringList{"DISPLAY=:0", "XDG_SESSION_TYPE=x11"} << Kind::X11;
        QTest::newRow("X11, session type unset") << "xcb" << QStringList{"DISPLAY=:0"} << Kind::X11;
        QTest::newRow("Wayland") << "wayland" << QStringList{"WAYLAND_DISPLAY=wayland-0"} << Kind::Wayland;
        QTest::newRow("Wayland, EGL plugin") << "wayland-egl" << QStringList{} << Kind::Wayland;
        // The program on the compositor's X11 server: X11 would see only input to X11 windows.
        QTest::newRow("X11 client of a Wayland session")
            << "xcb" << QStringList{"DISPLAY=:0", "WAYLAND_DISPLAY=wayland-0"} << Kind::Wayland;
        QTest::newRow("X11 client, Wayland session type")
            << "xcb" << QStringList{"DISPLAY=:0", "XDG_SESSION_TYPE=wayland"} << Kind::Wayland;
        QTest::newRow("offscreen") << "offscreen" << QStringList{"DISPLAY=:0"} << Kind::None;
        QTest::newRow("framebuffer") << "linuxfb" << QStringList{} << Kind::None;
    }

    void backendFollowsTheSession()
    {
        QFETCH(QString, platform);
        QFETCH(QStringList, environment);
        QFETCH(Kind, expected);
        QProcessEnvironment env;
        for (const QString &entry : environment)
            env.insert(entry.section('=', 0, 0), entry.section('=', 1));
        QCOMPARE(ActivityHost::chooseBackend(platform, env), expected);
    }

    void withoutBackendEveryCallIsNotImplemented()
    {
        ActivityHost host(nullptr);
        host.attach();
        for (const QString &method : kMethods) {
            const ChannelReply reply = call(method);
            QVERIFY2(!reply.ok() && reply.error->contains("not implemented"), qPrintable(method));
        }
    }

    void unreadableDevicesAreAPermissionError()
    {
        QTemporaryDir devices;
        ActivityHost host(std::make_unique<WaylandActivityBackend>(devices.path()));
        host.attach();
        for (const QString &method : {u"checkPermissions"_qs, u"startTracking"_qs}) {
            const ChannelReply reply = call(method);
            QVERIFY(!reply.ok());
            QVERIFY2(reply.error->contains("permission"), qPrintable(*reply.error));
        }
        // Counts stay readable (zero) and the foreground "Unknown".
        const ChannelReply data = call("getActivityData");
        QVERIFY(data.ok());
        QCOMPARE(data.value.toMap().value("keystrokes"), QVariant(qint64(0)));
        QCOMPARE(data.value.toMap().value("activeApp"), QVariant(u"Unknown"_qs));
    }

    void answersTheProgramFromX11Input()
    {
        QString error;
        auto server = XServer::startDummy(&error);
        QVERIFY2(server, qPrintable(error));
        XDesk desk(server->display());
        QVERIFY(desk.startWindowManager(server->environment()));
        desk.moveTo(100, 100);

        ActivityHost host(std::make_unique<X11ActivityBackend>(server->display().toLocal8Bit()));
        host.attach();
        QSignalSpy reports(&host, &ActivityHost::hostCall);
        QList<QPair<QString, QVariant>> received;
        ActivityChannel::instance().setProgramHandler([&received](QString method, QVariant argument) -> QCoro::Task<ChannelReply> {
            received.append({method, argument});
            co_return ChannelReply::success();
        });

        QCOMPARE(call("checkPermissions").value, QVariant(true));
        QCOMPARE(call("startTracking").value, QVariant(true));
        QCOMPARE(call("startTracking").value, QVariant(true)); // already running
        const unsigned long window = desk.createWindow("Spreadsheet", false);
        desk.setTitle(window, "budget.ods");
        desk.activate(window);
        desk.tap(38);
        desk.tap(39);
        desk.click(3);
        desk.moveBy(0, 12);

        const QVariantMap expected{{"keystrokes", qint64(2)}, {"clicks", qint64(1)}, {"movement", qint64(12)},
                                   {"activeApp", u"Spreadsheet"_qs}, {"activeWindow", u"budget.ods"_qs}};
        QTRY_COMPARE(call("getActivityData").value.toMap(), expected);
        // Integers on the wire, as the program expects them.
        for (const char *key : {"keystrokes", "clicks", "movement"})
            QCOMPARE(call("getActivityData").value.toMap().value(key).typeId(), QMetaType::LongLong);

        // Reports to the program: counts as they change, and the window change.
        QTRY_VERIFY(std::any_of(received.cbegin(), received.cend(), [](const auto &r) {
            return r.first == "onWindowChange"
                && r.second.toMap() == QVariantMap{{"app", u"Spreadsheet"_qs}, {"title", u"budget.ods"_qs}};
        }));
        QTRY_VERIFY(std::any_of(received.cbegin(), received.cend(), [](const auto &r) {
            return r.first == "onActivityUpdate"
                && r.second.toMap() == QVariantMap{{"keystrokes", qint64(2)}, {"clicks", qint64(1)}, {"movement", qint64(12)}};
        }));
        QCOMPARE(received.size(), reports.size());

        QVERIFY(call("resetCounters").ok());
        QCOMPARE(call("getActivityData").value.toMap().value("keystrokes"), QVariant(qint64(0)));
        QVERIFY(call("stopTracking").ok());
        desk.tap(38);
        QTest::qWait(100);
        QCOMPARE(call("getActivityData").value.toMap().value("keystrokes"), QVariant(qint64(0)));
        const ChannelReply unknown = call("getScreenTime");
        QVERIFY(!unknown.ok() && unknown.error->contains("not implemented"));
        ActivityChannel::instance().setProgramHandler({});
    }

    void nativeTrackerCountsThroughTheHost()
    {
        // The program's own client of the channel, as the tracking engine uses it.
        QString error;
        auto server = XServer::startXvfb(1280, 800, 24, true, &error);
        QVERIFY2(server, qPrintable(error));
        XDesk desk(server->display());
        desk.moveTo(10, 10);
        ActivityHost host(std::make_unique<X11ActivityBackend>(server->display().toLocal8Bit()));
        host.attach();
        NativeActivityTracker *tracker = NativeActivityTracker::instance();
        QVERIFY(QCoro::waitFor(tracker->startTracking()));
        desk.tap(24);
        desk.click(1);
        desk.moveBy(30, 40);
        QTRY_COMPARE(QCoro::waitFor(tracker->getActivityData()).value("movement").toLongLong(), 50);
        const QVariantMap data = QCoro::waitFor(tracker->getAndResetActivityData());
        QCOMPARE(data.value("keystrokes").toLongLong(), 1);
        QCOMPARE(data.value("clicks").toLongLong(), 1);
        QCOMPARE(data.value("activeApp"), QVariant(u"Unknown"_qs)); // no window manager here
        QCOMPARE(QCoro::waitFor(tracker->getActivityData()).value("keystrokes").toLongLong(), 0);
        QCoro::waitFor(tracker->stopTracking());
        QVERIFY(!tracker->isTracking());
    }
};

QTEST_GUILESS_MAIN(TestActivityHost)
#include "tst_activity_host.moc"
