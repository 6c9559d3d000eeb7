// The activity status card on the real settings screen, with the session's real activity
// backend and the desktop's real idle source: where input is counted system-wide it says nothing
// more; where it is counted in the program only, one line says so, and whether the desktop itself
// still tells idle time, before a timer runs and while one does. The native tracker asks for
// permission once per process, so each case runs in a child process of this test.
#include "platform/activity/wayland_activity_backend.h"
#include "platform/activity/x11_activity_backend.h"
#include "screen_scenario.h"
#include "services/native_activity_tracker.h"
#include "services/tracking_engine.h"
#include "sway_session.h"
#include "x_server.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

namespace {

const QString kWithDesktopIdle =
    QStringLiteral("Keys and clicks are counted in Quorvel only, while idle time is detected for the whole desktop");
const QString kInAppIdle = QStringLiteral("Keys, clicks and idle time are counted in Quorvel only");

// Each value picks how the parent builds the child's environment and command, one per data row.
enum class Desktop { X11, Sway, GnomeWithoutMonitor };

// Reads the card's three labels by object name; the scope is reported as an empty string whenever
// its label is hidden, so a hidden line and a missing one compare the same.
QJsonObject card(AppHarness &app)
{
    return {{"title", textOf(app, QStringLiteral("statusTitle"))},
            {"text", textOf(app, QStringLiteral("statusText"))},
            {"scope", visible(app, QStringLiteral("statusScope")) ? textOf(app, QStringLiteral("statusScope")) : QString()}};
}

// The child: the settings screen with no timer, then with one running; one JSON line.
int runCase(const QString &backendKind)
{
    // This directory is left empty and is passed to the Wayland backend as its device directory,
    // so that backend opens no devices; it is declared before the backend and so is destroyed
    // after it.
    QTemporaryDir noDevices; // Wayland without the input group: no device can be opened
    std::unique_ptr<ActivityBackend> backend;
    if (backendKind == QLatin1String("x11"))
        backend = std::make_unique<X11ActivityBackend>();
    else
        backend = std::make_unique<WaylandActivityBackend>(noDevices.path());
    // The tracker singleton is handed a raw pointer; it is cleared again before the unique_ptr
    // frees the backend when runCase returns.
    NativeActivityTracker::instance()->setBackend(backend.get());

    AppHarness app;
    HttpTestServer server;
    QJsonObject out;
    // The checks short-circuit, so the first failure records an error and neither card is read.
    if (!startOnProjects(app, server) || !app.pushRoute(QStringLiteral("/settings"))
        || !app.waitForRoute(QStringLiteral("/settings")) || !waitVisible(app, QStringLiteral("statusCard"))) {
        out.insert("error", QStringLiteral("the settings screen did not open"));
    } else {
        // The desktop answers the idle question asynchronously: wait for the line where one comes.
        QTest::qWaitFor([&] { return visible(app, QStringLiteral("statusScope")); }, 5000);
        // The wait's result is ignored: on X11 the scope line never appears, so after the 5000 ms
        // timeout the card is read with an empty scope, which is what that row expects.
        out.insert("idle", card(app));
        // The settings route is left and pushed again after the timer starts, so the second
        // reading comes from a fresh visit to the screen.
        app.popRoute();
        app.waitForRoute(QStringLiteral("/projects"));
        // If the start task fails, only the error is written and the JSON has no running key.
        if (!awaitTask(TrackingEngine::instance()->startTimer(1, 1, QStringLiteral("P"), QStringLiteral("T")))) {
            out.insert("error", QStringLiteral("the timer did not start"));
        } else {
            app.pushRoute(QStringLiteral("/settings"));
            app.waitForRoute(QStringLiteral("/settings"));
            QTest::qWaitFor([&] { return visible(app, QStringLiteral("statusScope")); }, 5000);
            out.insert("running", card(app));
            // The stop result is ignored; the readings are already taken.
            awaitTask(TrackingEngine::instance()->stopTimer());
        }
    }
    NativeActivityTracker::instance()->setBackend(nullptr);
    // The prefix lets the parent pick this line out of anything else the child prints, and the
    // compact form keeps the JSON on one line because the parent splits on newlines.
    const QByteArray line = "RESULT " + QJsonDocument(out).toJson(QJsonDocument::Compact) + '\n';
    fwrite(line.constData(), 1, size_t(line.size()), stdout);
    fflush(stdout);
    // The exit code is 0 even on failure; failures travel in the JSON error field.
    return 0;
}

} // namespace

class TestActivityTrackingStatus : public QObject
{
    Q_OBJECT

private slots:
    void settingsCard_data();
    void settingsCard();
};

void TestActivityTrackingStatus::settingsCard_data()
{
    QTest::addColumn<Desktop>("desktop");
    QTest::addColumn<QString>("idleTitle");
    QTest::addColumn<QString>("runningTitle");
    QTest::addColumn<QString>("runningText");
    // The same scope is expected in both readings; an empty string means no extra line is shown.
    QTest::addColumn<QString>("scope"); // the extra line, before and while a timer runs
    QTest::newRow("X11: counted system-wide")
        << Desktop::X11 << QStringLiteral("Tracking Inactive") << QStringLiteral("Enhanced Tracking Active")
        << QStringLiteral("System-wide activity monitoring enabled") << QString();
    QTest::newRow("sway without the input group: idle from the desktop")
        << Desktop::Sway << QStringLiteral("Tracking Inactive") << QStringLiteral("Basic Tracking Active")
        << QStringLiteral("In-app activity monitoring only") << kWithDesktopIdle;
    QTest::newRow("GNOME without its idle monitor: in-app only")
        << Desktop::GnomeWithoutMonitor << QStringLiteral("Tracking Inactive") << QStringLiteral("Basic Tracking Active")
        << QStringLiteral("In-app activity monitoring only") << kInAppIdle;
}

void TestActivityTrackingStatus::settingsCard()
{
    QFETCH(Desktop, desktop);
    QFETCH(QString, idleTitle);
    QFETCH(QString, runningTitle);
    QFETCH(QString, runningText);
    QFETCH(QString, scope);

    // The X server and sway session live until this function ends, so the child can use them for
    // its whole run.
    QString error;
    std::unique_ptr<XServer> x;
    std::unique_ptr<SwaySession> sway;
    // The outer session's Wayland, desktop and session-type values are removed so they cannot leak
    // into the child; the sway case then replaces the whole environment with the session's own.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    QStringList command{QCoreApplication::applicationFilePath()};
    // The bus configuration is written here, and this directory is declared before the child so it
    // outlives it.
    QTemporaryDir busDir;
    env.remove(QStringLiteral("WAYLAND_DISPLAY"));
    env.remove(QStringLiteral("XDG_CURRENT_DESKTOP"));
    env.remove(QStringLiteral("XDG_SESSION_TYPE"));
    switch (desktop) {
    case Desktop::X11:
        x = XServer::startXvfb();
        QVERIFY(x);
        env.insert(QStringLiteral("DISPLAY"), x->display());
        env.insert(QStringLiteral("QUORVEL_STATUS_BACKEND"), QStringLiteral("x11"));
        break;
    case Desktop::Sway:
        sway = SwaySession::start(&error);
        QVERIFY2(sway, qPrintable(error));
        env = sway->clientEnvironment();
        env.insert(QStringLiteral("XDG_SESSION_TYPE"), QStringLiteral("wayland"));
        env.insert(QStringLiteral("QUORVEL_STATUS_BACKEND"), QStringLiteral("wayland"));
        break;
    case Desktop::GnomeWithoutMonitor: {
        // A session bus of its own on which nothing answers for Mutter, and nothing is started
        // on demand (no portal).
        QFile config(busDir.filePath(QStringLiteral("session.conf")));
        QVERIFY(config.open(QIODevice::WriteOnly));
        // The bus listens on a fresh socket under /tmp and its policy allows any name to be owned
        // and any message sent.
        config.write("<busconfig><type>session</type><listen>unix:tmpdir=/tmp</listen><auth>EXTERNAL</auth>"
                     "<policy context=\"default\"><allow send_destination=\"*\" eavesdrop=\"true\"/>"
                     "<allow eavesdrop=\"true\"/><allow own=\"*\"/></policy></busconfig>\n");
        config.close();
        env.insert(QStringLiteral("XDG_CURRENT_DESKTOP"), QStringLiteral("GNOME"));
        env.insert(QStringLiteral("XDG_SESSION_TYPE"), QStringLiteral("wayland"));
        env.insert(QStringLiteral("QUORVEL_STATUS_BACKEND"), QStringLiteral("wayland"));
        // Without the outer bus address, the child uses the bus that dbus-run-session starts with
        // this configuration.
        env.remove(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"));
        // dbus-run-session runs everything after "--", here this test binary itself, on the new
        // bus.
        command = QStringList{QStringLiteral("dbus-run-session"), QStringLiteral("--config-file"), config.fileName(),
                              QStringLiteral("--")} + command;
        break;
    }
    }
    // Every row renders offscreen, so no real window is needed.
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));

    QProcess child;
    child.setProcessEnvironment(env);
    // The child gets no arguments; the backend variable in its environment makes main run a single
    // case instead of the test suite.
    child.start(command.first(), command.mid(1));
    QVERIFY2(child.waitForFinished(60000), "the child did not finish");
    const QByteArray said = child.readAllStandardOutput();
    QJsonObject result;
    // If several lines carry the prefix, the last one wins.
    for (const QByteArray &line : said.split('\n'))
        if (line.startsWith("RESULT "))
            result = QJsonDocument::fromJson(line.mid(7)).object();
    // On failure the message shows the last 3000 characters of the child's output, stdout then
    // stderr.
    QVERIFY2(!result.isEmpty() && !result.contains("error"),
             qPrintable(QString::fromUtf8(said + child.readAllStandardError()).right(3000)));

    const QJsonObject idle = result.value("idle").toObject();
    QCOMPARE(idle.value("title").toString(), idleTitle);
    // Before a timer runs, the text is the same on every desktop; only the title and scope differ.
    QCOMPARE(idle.value("text").toString(), QStringLiteral("Start a timer to begin tracking"));
    QCOMPARE(idle.value("scope").toString(), scope);
    const QJsonObject running = result.value("running").toObject();
    QCOMPARE(running.value("title").toString(), runningTitle);
    QCOMPARE(running.value("text").toString(), runningText);
    QCOMPARE(running.value("scope").toString(), scope);
}

int main(int argc, char **argv)
{
    QGuiApplication app(argc, argv);
    // An empty or unset variable means this is the parent, which runs the data-driven test; any
    // other value runs one case as a child.
    const QString backendKind = qEnvironmentVariable("QUORVEL_STATUS_BACKEND");
    if (!backendKind.isEmpty())
        return runCase(backendKind);
    TestActivityTrackingStatus test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_activity_tracking_status.moc"
