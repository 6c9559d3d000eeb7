// One Quorvel per session: a later start asks the first to show its window and ends with status
// 0, on a session bus and, without one, over a socket under XDG_RUNTIME_DIR; a killed first
// instance leaves nothing that stops the next start. Without any display the real program says
// so in one line and ends with status 1. Instances are child processes of this test
// (QUORVEL_INSTANCE_CHILD) or the real program.
#include "app/single_instance.h"

#include "common/log.h"
#include "x_server.h"

#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// Child mode: prints the claim result as one line and prints "activated" whenever the callback
// runs. Only the first instance stays in the event loop; any other claim returns 0 at once.
int runChild()
{
    installLogHandler();
    SingleInstance instance([] {
        printf("activated\n");
        fflush(stdout);
    });
    const SingleInstance::Claim claim = instance.claim();
    printf("%s\n", claim == SingleInstance::Claim::first ? "first" : claim == SingleInstance::Claim::alreadyRunning ? "alreadyRunning" : "unchecked");
    fflush(stdout);
    return claim == SingleInstance::Claim::first ? QCoreApplication::exec() : 0;
}

// Polls the child's stdout every 50 ms until the deadline (10 s by default). Output is
// accumulated, so a line split across reads still matches.
bool waitForLine(QProcess &process, const QByteArray &line, int timeoutMs = 10000)
{
    QDeadlineTimer deadline(timeoutMs);
    QByteArray seen;
    while (!deadline.hasExpired()) {
        seen += process.readAllStandardOutput();
        // The line must equal a whole output line. For example, "alreadyRunning" does not match a
        // search for "first".
        if (seen.split('\n').contains(line))
            return true;
        // A child that has ended with nothing left unread can no longer print the line, so waiting
        // stops early.
        if (process.state() == QProcess::NotRunning && process.bytesAvailable() == 0)
            return false;
        process.waitForReadyRead(50);
    }
    return false;
}

// Whether a name has an owner on the bus.
bool nameOwned(const QString &busAddress, const QString &name)
{
    // Only the exit code matters, so all output is discarded.
    QProcess query;
    query.setStandardOutputFile(QProcess::nullDevice());
    query.setStandardErrorFile(QProcess::nullDevice());
    // GetNameOwner replies with an error when the name has no owner, which makes dbus-send exit
    // non-zero.
    query.start(QStringLiteral("dbus-send"), {QStringLiteral("--bus=") + busAddress, QStringLiteral("--print-reply"),
                                              QStringLiteral("--dest=org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
                                              QStringLiteral("org.freedesktop.DBus.GetNameOwner"), QStringLiteral("string:") + name});
    // A query that takes longer than 5 s counts as not owned.
    return query.waitForFinished(5000) && query.exitCode() == 0;
}

QString quorvelProgram()
{
    // The real program is found under the directory named by QUORVEL_BUILD_DIR.
    return qEnvironmentVariable("QUORVEL_BUILD_DIR") + QStringLiteral("/bin/quorvel");
}

} // namespace

// All slots share one private session bus, started on first use, and one temporary runtime
// directory. cleanupTestCase kills the bus.
class TestSingleInstance : public QObject
{
    Q_OBJECT
    QProcess m_bus;
    // Used as XDG_RUNTIME_DIR for every child, so socket files land in a directory that is removed
    // after the run.
    QTemporaryDir m_runtime;

    QProcessEnvironment environment(bool withBus)
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), m_runtime.path());
        // Without a bus, the address "disabled:" leaves the child no session bus, so the claim has
        // to use the socket.
        env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), withBus ? busAddress() : QStringLiteral("disabled:"));
        return env;
    }
    // Starts dbus-daemon once and caches the first line it prints, which --print-address makes its
    // address. If the daemon prints nothing within 5 s, the address stays empty.
    QString busAddress()
    {
        if (m_bus.state() == QProcess::NotRunning) {
            m_bus.start(QStringLiteral("dbus-daemon"), {QStringLiteral("--session"), QStringLiteral("--nofork"), QStringLiteral("--print-address")});
            m_bus.waitForReadyRead(5000);
            m_address = QString::fromUtf8(m_bus.readLine()).trimmed();
        }
        return m_address;
    }
    // By default this test binary is started again. QUORVEL_INSTANCE_CHILD makes main run runChild
    // instead of the tests.
    std::unique_ptr<QProcess> start(const QProcessEnvironment &env, const QString &program = QCoreApplication::applicationFilePath())
    {
        auto p = std::make_unique<QProcess>();
        QProcessEnvironment childEnv = env;
        childEnv.insert(QStringLiteral("QUORVEL_INSTANCE_CHILD"), QStringLiteral("1"));
        p->setProcessEnvironment(childEnv);
        // Separate channels keep stdout limited to the lines that runChild prints.
        p->setProcessChannelMode(QProcess::SeparateChannels);
        p->start(program, {});
        return p;
    }
    QString m_address;

private slots:
    void cleanupTestCase()
    {
        m_bus.kill();
        m_bus.waitForFinished();
    }

    void laterStartShowsTheFirstAndEnds_data()
    {
        QTest::addColumn<bool>("withBus");
        QTest::newRow("session bus") << true;
        QTest::newRow("no bus: socket under XDG_RUNTIME_DIR") << false;
    }
    void laterStartShowsTheFirstAndEnds()
    {
        QFETCH(bool, withBus);
        const QProcessEnvironment env = environment(withBus);
        auto first = start(env);
        QVERIFY(waitForLine(*first, "first"));

        auto second = start(env);
        // The second start must end by itself with a normal exit and status 0, having found the
        // first instance.
        QVERIFY(second->waitForFinished(10000));
        QCOMPARE(second->exitStatus(), QProcess::NormalExit);
        QCOMPARE(second->exitCode(), 0);
        QVERIFY(second->readAllStandardOutput().contains("alreadyRunning"));
        // The first instance's callback must run in response to the second start.
        QVERIFY(waitForLine(*first, "activated"));

        // A first instance killed outright leaves no name or socket that stops the next one.
        first->kill();
        QVERIFY(first->waitForFinished(5000));
        auto third = start(env);
        QVERIFY(waitForLine(*third, "first"));
        // The third instance claimed first, so it sits in its event loop and has to be killed.
        third->kill();
        third->waitForFinished(5000);
    }

    // The real program under an X server: the second start ends with 0, the first shows its window.
    void realProgramSecondStart()
    {
        QString error;
        std::unique_ptr<XServer> x = XServer::startXvfb(1280, 800, 24, true, &error);
        QVERIFY2(x, qPrintable(error));
        // A temporary HOME and XDG directories keep the program's settings and data out of the
        // user's own.
        QTemporaryDir home;
        QProcessEnvironment env = x->environment();
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), m_runtime.path());
        env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), busAddress());
        env.insert(QStringLiteral("HOME"), home.path());
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), home.path() + QStringLiteral("/config"));
        env.insert(QStringLiteral("XDG_DATA_HOME"), home.path() + QStringLiteral("/data"));
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        env.insert(QStringLiteral("QT_QUICK_BACKEND"), QStringLiteral("software"));
        // No child marker is passed on, so the real program runs as itself.
        env.remove(QStringLiteral("QUORVEL_INSTANCE_CHILD"));
        QProcess first;
        first.setProcessEnvironment(env);
        first.start(quorvelProgram(), {});
        QVERIFY(first.waitForStarted());
        // The second start waits until the first owns SingleInstance::busName, allowing up to 20
        // s; starting earlier could let both claim first.
        QTRY_VERIFY_WITH_TIMEOUT(nameOwned(busAddress(), QLatin1String(SingleInstance::busName)), 20000);
        QProcess second;
        second.setProcessEnvironment(env);
        second.start(quorvelProgram(), {});
        QVERIFY(second.waitForFinished(20000));
        QCOMPARE(second.exitCode(), 0);
        // The first instance's log line about being started again is read from its stdout.
        QVERIFY(waitForLine(first, "Quorvel was started again: showing the window", 10000));
        // The first instance must still be running after the second start.
        QCOMPARE(first.state(), QProcess::Running);
        first.kill();
        first.waitForFinished(5000);
    }

    void withoutAnyDisplayTheProgramSaysSoAndEnds_data()
    {
        QTest::addColumn<QString>("display");
        QTest::newRow("no display variable") << QString();
        QTest::newRow("a display nobody serves") << QStringLiteral(":97");
    }
    void withoutAnyDisplayTheProgramSaysSoAndEnds()
    {
        QFETCH(QString, display);
        QProcessEnvironment env = environment(false);
        // All three display-related variables are removed. The ":97" row then sets DISPLAY to a
        // display nothing serves.
        for (const char *name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
            env.remove(QLatin1String(name));
        if (!display.isEmpty())
            env.insert(QStringLiteral("DISPLAY"), display);
        QProcess program;
        program.setProcessEnvironment(env);
        program.start(quorvelProgram(), {});
        QVERIFY(program.waitForFinished(20000));
        QCOMPARE(program.exitStatus(), QProcess::NormalExit);
        QCOMPARE(program.exitCode(), 1);
        // stderr must be exactly this one line.
        QCOMPARE(program.readAllStandardError(), QByteArray("Quorvel needs a graphical session: no X11 or Wayland display found\n"));
    }
};

// One binary plays two roles: with QUORVEL_INSTANCE_CHILD set it is an instance under test,
// otherwise it runs the test slots.
int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    if (qEnvironmentVariableIsSet("QUORVEL_INSTANCE_CHILD"))
        return runChild();
    TestSingleInstance test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_single_instance.moc"
