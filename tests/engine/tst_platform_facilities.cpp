// The small platform layers the engine stands on: the process runner (argument vectors, never
// a shell) and the connectivity watcher when no network information backend can be loaded.
#include "http_test_server.h"

#include "platform/connectivity_watcher.h"
#include "log_capture.h"
#include "platform/process_runner.h"

#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

using namespace std::chrono_literals;

namespace {

// Runs in the child process that noConnectivityBackendMeansOnline starts. Library paths are
// cleared before the watcher is first used, so no backend plugin can be found. The single RESULT
// line printed on stdout is what the parent matches.
int runNoBackendChild()
{
    // No plugin directory at all: no network information backend can load.
    QCoreApplication::setLibraryPaths({});
    // Capture starts before the watcher's first use, so the parent can expect exactly one line:
    // the warning about the missing backend.
    LogCapture log;
    const QList<ConnectionKind> kinds = ConnectivityWatcher::instance().checkConnectivity();
    // The check counts as online unless the list contains ConnectionKind::none. With no backend,
    // the parent expects 1.
    const bool online = !kinds.contains(ConnectionKind::none);
    // lines is the number of captured log lines, and line is the first of them, which is empty
    // when there are none.
    printf("RESULT backend=%d online=%d lines=%d line=%s\n", ConnectivityWatcher::instance().hasBackend(), online,
           int(log.lines().size()), qPrintable(log.lines().value(0)));
    // Flushed before returning so the parent's readAllStandardOutput gets the line.
    fflush(stdout);
    return 0;
}

} // namespace

class TestPlatformFacilities : public QObject
{
    Q_OBJECT

private slots:
    // Text from outside stays one argument: nothing of it is read by a shell.
    void argumentsReachTheProgramUnchanged()
    {
        QTemporaryDir dir;
        const QString marker = dir.filePath(QStringLiteral("touched"));
        // The first two arguments would create the marker file if a shell read them. The third
        // contains a space and the last is empty, and each must still arrive as a single argument.
        const QStringList args{QStringLiteral("; touch ") + marker, QStringLiteral("$(touch ") + marker + QLatin1Char(')'),
                               QStringLiteral("a b"), QString()};
        // printf reuses the "%s|" format for every remaining argument.
        const auto result = awaitTask(ProcessRunner::run(QStringLiteral("printf"), QStringList{QStringLiteral("%s|")} + args));
        QVERIFY(result);
        QVERIFY(result->started);
        QCOMPARE(result->exitCode, 0);
        // The marker file would exist only if one of the touch commands had run.
        QVERIFY(!QFile::exists(marker));
    }

    void exitStatusMissingProgramAndTimeout()
    {
        const auto failing = awaitTask(ProcessRunner::run(QStringLiteral("false"), {}));
        QVERIFY(failing && failing->started);
        QCOMPARE(failing->exitCode, 1);

        QElapsedTimer timer;
        timer.start();
        // A program that cannot be found is reported as not started, with its name in the error,
        // within the 2 s bound rather than after a wait.
        const auto missing = awaitTask(ProcessRunner::run(QStringLiteral("quorvel-no-such-program"), {}));
        QVERIFY(missing && !missing->started);
        QVERIFY(missing->error.contains(QStringLiteral("quorvel-no-such-program")));
        QVERIFY(timer.elapsed() < 2000);

        // The 300 ms limit ends a 30 s sleep. started stays true because the process did start.
        // The 5 s bound is measured from the same timer, so it includes the earlier steps.
        const auto hung = awaitTask(ProcessRunner::run(QStringLiteral("sleep"), {QStringLiteral("30")}, 300ms));
        QVERIFY(hung && hung->started);
        QVERIFY(hung->error.contains(QStringLiteral("did not finish")));
        QVERIFY(timer.elapsed() < 5000);
    }

    void noConnectivityBackendMeansOnline()
    {
        // Starts this same binary again with the variable set, so main takes the child branch. The
        // empty library paths then apply from the start of a fresh process.
        QProcess child;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QUORVEL_NO_BACKEND_CHILD"), QStringLiteral("1"));
        child.setProcessEnvironment(env);
        child.start(QCoreApplication::applicationFilePath(), {});
        QVERIFY(child.waitForFinished(20000));
        const QString out = QString::fromUtf8(child.readAllStandardOutput());
        QVERIFY2(out.contains(QStringLiteral("RESULT backend=0 online=1 lines=1 line=No network information backend could be loaded; assuming the network is up")),
                 qPrintable(out));
    }
};

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    // The variable chooses the child role, which skips QTest entirely.
    if (qEnvironmentVariableIsSet("QUORVEL_NO_BACKEND_CHILD"))
        return runNoBackendChild();
    TestPlatformFacilities test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_platform_facilities.moc"
