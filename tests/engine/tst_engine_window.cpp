// Window events under a real window manager (openbox on Xvfb): a close request minimises or
// ends the program as the preference and the session say, minimising is reported, and the
// window stays above others while a session runs. The window cases run in a child process of
// this test on the xcb platform; the whole program is also closed for real.
#include "engine_test_env.h"
#include "x_server.h"

#include "log_capture.h"
#include "platform/window_manager.h"
#include "services/tracking_engine.h"

#include <QDeadlineTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>
#include <QQuickWindow>
#include <QTimer>
#include <QtTest>

#include <X11/Xatom.h>
#include <X11/Xlib.h>

using namespace std::chrono_literals;

namespace {

// Asks the window manager to close the window, as a taskbar or the title bar's button does.
void requestClose(WId window)
{
    Display *dpy = XOpenDisplay(nullptr);
    if (!dpy)
        return;
    XEvent ev{};
    ev.xclient.type = ClientMessage;
    ev.xclient.window = Window(window);
    ev.xclient.message_type = XInternAtom(dpy, "_NET_CLOSE_WINDOW", False);
    ev.xclient.format = 32;
    ev.xclient.data.l[0] = CurrentTime;
    ev.xclient.data.l[1] = 2; // from a pager
    XSendEvent(dpy, DefaultRootWindow(dpy), False, SubstructureRedirectMask | SubstructureNotifyMask, &ev);
    XCloseDisplay(dpy);
}

QString xprop(WId window, const QString &property)
{
    QProcess p;
    p.start(QStringLiteral("xprop"), {QStringLiteral("-id"), QString::number(window), property});
    p.waitForFinished(5000);
    return QString::fromUtf8(p.readAllStandardOutput()).trimmed();
}

bool isIconic(WId window)
{
    return xprop(window, QStringLiteral("WM_STATE")).contains(QStringLiteral("Iconic"));
}

bool isAbove(WId window)
{
    return xprop(window, QStringLiteral("_NET_WM_STATE")).contains(QStringLiteral("_NET_WM_STATE_ABOVE"));
}

bool waitFor(const std::function<bool()> &condition, int timeoutMs = 5000)
{
    QDeadlineTimer deadline(timeoutMs);
    while (!condition()) {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(10);
    }
    return true;
}

// The child side: one window of the engine's, on the xcb platform under openbox.
int runScenario(const QString &scenario)
{
    EngineTestEnv env(QJsonObject{{QStringLiteral("screenshot_time_interval"), 5}});
    env.setPreference(QStringLiteral("notifications_enabled"), false);
    if (scenario == QLatin1String("trayOff") || scenario == QLatin1String("sessionTrayOff"))
        env.setPreference(QStringLiteral("minimize_to_tray"), false);
    LogCapture log;
    TrackingEngine *engine = TrackingEngine::instance();
    awaitTask(engine->initialize());
    QQuickWindow window;
    window.resize(400, 300);
    WindowManager::instance().attachWindow(&window);
    window.show();
    QJsonObject out;
    out.insert(QStringLiteral("exposed"), QTest::qWaitForWindowExposed(&window));
    const WId id = window.winId();
    out.insert(QStringLiteral("title"), window.title());
    out.insert(QStringLiteral("iconSet"), !window.icon().isNull());

    if (scenario == QLatin1String("sessionTrayOff")) {
        awaitTask(engine->startTimer(7, 1, QStringLiteral("P"), QStringLiteral("T")));
        out.insert(QStringLiteral("aboveInSession"), waitFor([&] { return isAbove(window.winId()); }));
    }
    if (scenario == QLatin1String("minimize")) {
        awaitTask(engine->startTimer(7, 1, QStringLiteral("P"), QStringLiteral("T")));
        WindowManager::instance().minimize();
    } else {
        requestClose(window.winId());
    }
    const bool ended = scenario == QLatin1String("trayOff");
    if (ended) {
        // The close ends the program: the event loop is left with status 0.
        QTimer::singleShot(5000, [] { QCoreApplication::exit(3); });
        out.insert(QStringLiteral("exitStatus"), QCoreApplication::exec());
    } else {
        out.insert(QStringLiteral("iconic"), waitFor([&] { return isIconic(window.winId()); }));
        // The minimised report follows the window manager's state change.
        if (engine->isTimerRunning())
            waitFor([&] { return log.contains(QStringLiteral("Window minimized but timer continues running")); }, 3000);
        else
            waitFor([&] { return log.anyContains(QStringLiteral("minimized")); }, 3000);
        out.insert(QStringLiteral("visible"), window.isVisible());
    }
    if (engine->isTimerRunning()) {
        out.insert(QStringLiteral("aboveBeforeStop"), isAbove(window.winId()));
        awaitTask(engine->stopTimer());
        out.insert(QStringLiteral("aboveAfterStop"), !waitFor([&] { return !isAbove(window.winId()); }) ? true : false);
    }
    Q_UNUSED(id);
    out.insert(QStringLiteral("log"), QJsonArray::fromStringList(log.lines()));
    const QByteArray line = "RESULT " + QJsonDocument(out).toJson(QJsonDocument::Compact) + '\n';
    fwrite(line.constData(), 1, size_t(line.size()), stdout);
    fflush(stdout);
    std::_Exit(0);
}

} // namespace

class TestEngineWindow : public QObject
{
    Q_OBJECT

    std::unique_ptr<XServer> x;
    QProcess openbox;

    QProcessEnvironment xEnvironment() const
    {
        QProcessEnvironment env = x->environment();
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), QStringLiteral("disabled:"));
        return env;
    }

    QJsonObject run(const QString &scenario)
    {
        QProcess child;
        QProcessEnvironment env = xEnvironment();
        env.insert(QStringLiteral("QUORVEL_WINDOW_SCENARIO"), scenario);
        child.setProcessEnvironment(env);
        child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        child.start(QCoreApplication::applicationFilePath(), {});
        if (!child.waitForFinished(60000)) {
            child.kill();
            child.waitForFinished();
        }
        for (const QByteArray &line : child.readAllStandardOutput().split('\n'))
            if (line.startsWith("RESULT "))
                return QJsonDocument::fromJson(line.mid(7)).object();
        return {};
    }

    static bool logged(const QJsonObject &r, const QString &line)
    {
        return r.value(QStringLiteral("log")).toArray().contains(line);
    }

private slots:
    void initTestCase()
    {
        QString error;
        x = XServer::startXvfb(1280, 800, 24, true, &error);
        QVERIFY2(x, qPrintable(error));
        openbox.setProcessEnvironment(x->environment());
        openbox.start(QStringLiteral("openbox"), {QStringLiteral("--sm-disable")});
        QVERIFY(openbox.waitForStarted());
        // Ready once it has announced itself on the root window.
        QVERIFY(QTest::qWaitFor([&] {
            QByteArray out;
            x->run(QStringLiteral("xprop"), {QStringLiteral("-root"), QStringLiteral("_NET_SUPPORTING_WM_CHECK")}, &out);
            return out.contains("window id");
        }, 10000));
    }

    void cleanupTestCase()
    {
        openbox.terminate();
        openbox.waitForFinished(5000);
    }

    void closeWithoutSessionMinimisesByDefault()
    {
        const QJsonObject r = run(QStringLiteral("default"));
        QVERIFY(r.value("exposed").toBool());
        QCOMPARE(r.value("title").toString(), QStringLiteral("Quorvel"));
        QVERIFY(r.value("iconSet").toBool());
        QVERIFY(r.value("iconic").toBool());
        QVERIFY(logged(r, QStringLiteral("App minimized to system tray (preference enabled)")));
    }

    void closeWithoutSessionAndTrayOffEndsTheProgram()
    {
        const QJsonObject r = run(QStringLiteral("trayOff"));
        QCOMPARE(r.value("exitStatus").toInt(-1), 0);
        QVERIFY(logged(r, QStringLiteral("Closing app (minimize to tray disabled and no timer running)")));
    }

    void closeDuringSessionMinimisesAndTheWindowStaysAbove()
    {
        const QJsonObject r = run(QStringLiteral("sessionTrayOff"));
        QVERIFY(r.value("aboveInSession").toBool());
        QVERIFY(r.value("iconic").toBool());
        QVERIFY(logged(r, QStringLiteral("Timer is running - minimizing window instead of closing")));
        QVERIFY(logged(r, QStringLiteral("Window minimized but timer continues running")));
        QVERIFY(!r.value("aboveAfterStop").toBool());
    }

    void minimiseDuringSessionIsReported()
    {
        const QJsonObject r = run(QStringLiteral("minimize"));
        QVERIFY(r.value("iconic").toBool());
        QVERIFY(logged(r, QStringLiteral("Window minimized but timer continues running")));
    }

    // The whole program: main waits for the engine, then the window; closing it with the
    // preference off ends the process with status 0.
    void theProgramEndsOnCloseWhenTrayIsOff()
    {
        QTemporaryDir home;
        QDir().mkpath(home.filePath(QStringLiteral(".config/quorvel")));
        QFile prefs(home.filePath(QStringLiteral(".config/quorvel/preferences.json")));
        QVERIFY(prefs.open(QIODevice::WriteOnly));
        prefs.write("{\"minimize_to_tray\": false}");
        prefs.close();
        QProcess quorvel;
        QProcessEnvironment env = xEnvironment();
        env.insert(QStringLiteral("HOME"), home.path());
        env.remove(QStringLiteral("XDG_CONFIG_HOME"));
        env.remove(QStringLiteral("XDG_DATA_HOME"));
        quorvel.setProcessEnvironment(env);
        quorvel.start(QCoreApplication::applicationDirPath() + QStringLiteral("/quorvel"), {});
        QVERIFY(quorvel.waitForStarted());
        QByteArray found;
        QVERIFY(QTest::qWaitFor([&] {
            found.clear();
            return x->run(QStringLiteral("xdotool"), {QStringLiteral("search"), QStringLiteral("--name"), QStringLiteral("^Quorvel$")}, &found);
        }, 20000));
        const WId window = WId(found.trimmed().split('\n').constLast().toULongLong());
        qputenv("DISPLAY", x->display().toLocal8Bit());
        // The window can be mapped before it listens for a close (a loaded machine shows that):
        // ask again until the program ends.
        QVERIFY(QTest::qWaitFor([&] {
            requestClose(window);
            return quorvel.waitForFinished(500);
        }, 10000));
        QCOMPARE(quorvel.exitStatus(), QProcess::NormalExit);
        QCOMPARE(quorvel.exitCode(), 0);
        QVERIFY(quorvel.readAllStandardOutput().contains("Closing app (minimize to tray disabled and no timer running)"));
    }
};

int main(int argc, char *argv[])
{
    QGuiApplication app(argc, argv);
    const QString scenario = qEnvironmentVariable("QUORVEL_WINDOW_SCENARIO");
    if (!scenario.isEmpty())
        return runScenario(scenario);
    TestEngineWindow test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_engine_window.moc"
