// What a running session costs while the user does nothing: the engine's one-second timers, the
// queue's tick and the window minimised, for one minute of session (after the session's first
// screenshot, which the capture benchmarks measure). The program's own start-up (main's: the
// engine, then the QML root in its window) runs in a child process on Xvfb with openbox, the
// platform the program runs on; it reports CPU time per minute and its resident memory.
// Goal: at most 0.5 % of one core and 120 MB. Run on demand: ctest -L bench -R engine_idle -V
#include "engine_test_env.h"
#include "x_server.h"

#include "app/app_setup.h"
#include "platform/window_manager.h"
#include "services/tracking_engine.h"

#include <QEventLoop>
#include <QTimer>
#include <QFile>
#include <QProcess>
#include <QQmlApplicationEngine>
#include <QQuickWindow>
#include <QtTest>

#include <QtQml/qqmlextensionplugin.h>

#include <sys/resource.h>

Q_IMPORT_QML_PLUGIN(QuorvelPlugin)

namespace {

double cpuSeconds()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) + double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// A member of /proc/self/smaps_rollup in KiB: "Rss" (everything resident, shared library pages
// included) or one of "Private_Clean", "Private_Dirty" (what only this process holds).
qint64 rollupKiB(const QByteArray &key)
{
    QFile rollup(QStringLiteral("/proc/self/smaps_rollup"));
    rollup.open(QIODevice::ReadOnly);
    for (const QByteArray &line : rollup.readAll().split('\n'))
        if (line.startsWith(key + ':'))
            return line.mid(key.size() + 1).trimmed().split(' ').value(0).toLongLong();
    return -1;
}

// The event loop itself, so the wait costs nothing of its own.
void wait(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

int runChild(int seconds)
{
    EngineTestEnv env(QJsonObject{{QStringLiteral("screenshot_time_interval"), 5}, {QStringLiteral("idle_threshold"), 0}});
    env.setPreference(QStringLiteral("notifications_enabled"), false);
    configureApplication();
    QQmlApplicationEngine qml;
    // QUORVEL_BENCH_ENGINE_ONLY=1 leaves the window out, to tell the engine's share from the UI's.
    if (qEnvironmentVariableIsSet("QUORVEL_BENCH_ENGINE_ONLY"))
        awaitTask(TrackingEngine::instance()->initialize(), 30000);
    else if (!awaitTask(startUserInterface(qml), 30000))
        return 2;

    TrackingEngine *engine = TrackingEngine::instance();
    awaitTask(engine->startTimer(7, 1, QStringLiteral("Harbour"), QStringLiteral("Measure")));
    WindowManager::instance().minimize();
    wait(20000); // past the first screenshot at 10 s
    const double cpuBefore = cpuSeconds();
    wait(seconds * 1000);
    const double cpu = cpuSeconds() - cpuBefore;
    const double percent = 100.0 * cpu / seconds;
    const double privateMiB = double(rollupKiB("Private_Clean") + rollupKiB("Private_Dirty")) / 1024.0;
    printf("RESULT cpu_seconds_per_minute=%.3f percent_of_one_core=%.3f resident_mib=%.1f private_mib=%.1f running=%d\n",
           cpu * 60.0 / seconds, percent, double(rollupKiB("Rss")) / 1024.0, privateMiB, int(engine->isTimerRunning()));
    fflush(stdout);
    std::_Exit(0);
}

} // namespace

class BenchEngineIdle : public QObject
{
    Q_OBJECT

private slots:
    void idleSessionCost()
    {
        QString error;
        auto x = XServer::startXvfb(1920, 1080, 24, true, &error);
        QVERIFY2(x, qPrintable(error));
        QProcess openbox;
        openbox.setProcessEnvironment(x->environment());
        openbox.start(QStringLiteral("openbox"), {QStringLiteral("--sm-disable")});
        QVERIFY(openbox.waitForStarted());
        QTest::qWait(500);

        const int seconds = qEnvironmentVariableIntValue("QUORVEL_BENCH_SECONDS") > 0
                                ? qEnvironmentVariableIntValue("QUORVEL_BENCH_SECONDS")
                                : 60;
        QProcess child;
        QProcessEnvironment env = x->environment();
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        env.insert(QStringLiteral("QUORVEL_BENCH_CHILD"), QString::number(seconds));
        child.setProcessEnvironment(env);
        child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        child.start(QCoreApplication::applicationFilePath(), {});
        QVERIFY(child.waitForFinished((seconds + 90) * 1000));
        QString result;
        for (const QByteArray &line : child.readAllStandardOutput().split('\n'))
            if (line.startsWith("RESULT "))
                result = QString::fromUtf8(line.mid(7));
        QVERIFY2(!result.isEmpty(), "the session process reported nothing");
        qInfo().noquote() << "Idle session:" << result << "cores:" << QThread::idealThreadCount();
        const auto value = [&](const QString &key) {
            return result.section(key + QLatin1Char('='), 1).section(QLatin1Char(' '), 0, 0).toDouble();
        };
        QVERIFY(value(QStringLiteral("running")) == 1);
        QVERIFY2(value(QStringLiteral("percent_of_one_core")) <= 0.5, qPrintable(result));
        QVERIFY2(value(QStringLiteral("resident_mib")) <= 120.0, qPrintable(result));
        openbox.terminate();
        openbox.waitForFinished(5000);
    }
};

int main(int argc, char *argv[])
{
    QGuiApplication app(argc, argv);
    if (qEnvironmentVariableIsSet("QUORVEL_BENCH_CHILD"))
        return runChild(qEnvironmentVariableIntValue("QUORVEL_BENCH_CHILD"));
    BenchEngineIdle bench;
    return QTest::qExec(&bench, argc, argv);
}

#include "bench_engine_idle.moc"
