// Ordinary trouble around the real program on an X desktop and the real quorvel-server behind a
// loopback relay: the server slow (its answers to uploads held back), then down, then back, the
// program killed twice along the way, and the X server killed outright in the middle of an
// upload. In the end every capture the program logged is on the server exactly once.
//
// The program is driven through its accessibility tree. Waits are on conditions, never on time;
// a session's first screenshot comes ten seconds after its start.

#include "atspi_tree.h"
#include "desktop_session.h"
#include "loopback_proxy.h"
#include "organisation_seed.h"
#include "program_run.h"
#include "program_sign_in.h"
#include "server_process.h"

#include <QDir>
#include <QRegularExpression>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>

namespace {

constexpr int longWait = 60000;
const QString app = QStringLiteral("quorvel");

} // namespace

class TestNothingLost : public QObject
{
    Q_OBJECT

    QTemporaryDir m_home; // the worker's home, the same across desktops and restarts
    QTemporaryDir m_serverData;
    std::unique_ptr<ServerProcess> m_server;
    std::unique_ptr<LoopbackProxy> m_proxy;
    OrganisationSeed m_seed;
    QString m_earlierOutput; // of the program's runs that ended

    QProcessEnvironment homeEnvironment() const
    {
        QProcessEnvironment env;
        env.insert(QStringLiteral("HOME"), m_home.path());
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), m_home.filePath(QStringLiteral("config")));
        env.insert(QStringLiteral("XDG_DATA_HOME"), m_home.filePath(QStringLiteral("share")));
        env.insert(QStringLiteral("XDG_CACHE_HOME"), m_home.filePath(QStringLiteral("cache")));
        env.insert(QStringLiteral("QT_LINUX_ACCESSIBILITY_ALWAYS_ON"), QStringLiteral("1"));
        return env;
    }

    QString outboxDir() const { return m_home.filePath(QStringLiteral("share/quorvel/outbox")); }
    qsizetype keptFiles() const { return QDir(outboxDir()).entryList({QStringLiteral("*.upload")}, QDir::Files).size(); }

    QString output(ProgramRun *program) { return m_earlierOutput + (program ? program->output() : QString()); }

    // Every capture the program logged, in all of its runs.
    qsizetype capturesLogged(ProgramRun *program)
    {
        static const QRegularExpression capture(
            QStringLiteral("Screenshot captured, size: |Captured active monitor screenshot|Captured \\d+ individual monitor screenshots"));
        return output(program).count(capture);
    }

    // The screenshots on the server by capture time, each with how many times it is stored.
    QHash<QString, int> serverShots()
    {
        QHash<QString, int> shots;
        for (const ServerProcess::Timesheet &sheet : m_server->report())
            for (const ServerProcess::Screenshot &shot : sheet.screenshots)
                ++shots[shot.captured];
        return shots;
    }
    qsizetype serverShotCount()
    {
        qsizetype n = 0;
        for (const int times : serverShots())
            n += times;
        return n;
    }

    std::unique_ptr<ProgramRun> startProgram(const DesktopSession &desktop)
    {
        auto program = std::make_unique<ProgramRun>(desktop);
        QString error;
        if (!program->start(homeEnvironment(), &error)) {
            qWarning().noquote() << error;
            return nullptr;
        }
        return program;
    }

    void kill(std::unique_ptr<ProgramRun> &program)
    {
        ::kill(pid_t(program->pid()), SIGKILL);
        QVERIFY(QTest::qWaitFor([&] { return !program->running(); }, longWait));
        m_earlierOutput += program->output();
        program.reset();
    }

    // The first showing element of the program that `match` accepts, pressed as a screen reader does.
    bool press(AtspiTree &tree, const std::function<bool(const AtspiTree::Element &)> &match)
    {
        return QTest::qWaitFor([&] {
            const std::optional<AtspiTree::Element> e = tree.find(app, match);
            return e && !e->extents.isEmpty() && tree.doAction(e->node, QStringLiteral("Press"));
        }, longWait);
    }
    static std::function<bool(const AtspiTree::Element &)> tile(const QString &prefix)
    {
        return [prefix](const AtspiTree::Element &e) { return e.role == QLatin1String("list item") && e.name.startsWith(prefix); };
    }
    static std::function<bool(const AtspiTree::Element &)> button(const QString &name)
    {
        return [name](const AtspiTree::Element &e) { return e.role == QLatin1String("push button") && e.name == name; };
    }

    // From the projects screen to a running timer on the seeded task.
    void startSession(const DesktopSession &desktop, ProgramRun *program)
    {
        AtspiTree tree(desktop.busAddress());
        QString error;
        QVERIFY2(tree.connect(&error), qPrintable(error));
        QVERIFY2(press(tree, tile(QStringLiteral("Harbour Survey,"))), qPrintable(tree.dump(app) + output(program).right(3000)));
        QVERIFY2(press(tree, tile(QStringLiteral("Measure depths,"))), qPrintable(tree.dump(app) + output(program).right(3000)));
        QVERIFY2(press(tree, button(QStringLiteral("Start Timer"))), qPrintable(tree.dump(app) + output(program).right(3000)));
        QVERIFY2(QTest::qWaitFor([&] { return tree.find(app, button(QStringLiteral("Stop Timer"))).has_value(); }, longWait),
                 qPrintable(tree.dump(app) + output(program).right(3000)));
    }

    // The program started on the desktop with its timer running; none when that failed.
    std::unique_ptr<ProgramRun> programInSession(const DesktopSession &desktop)
    {
        std::unique_ptr<ProgramRun> program = startProgram(desktop);
        if (program)
            startSession(desktop, program.get());
        return QTest::currentTestFailed() ? nullptr : std::move(program);
    }

    // The relay holds the next upload back (its request or its answer) until the test goes on.
    bool holdNextUpload(LoopbackProxy::Mode mode, ProgramRun *program)
    {
        m_proxy->setMode(mode);
        const bool held = QTest::qWaitFor([&] { return m_proxy->held() > 0; }, longWait);
        if (!held)
            qWarning().noquote() << output(program).right(3000);
        return held;
    }

    // The program's outbox empty and each capture it logged on the server once.
    void expectEachCaptureOnce(ProgramRun *program)
    {
        const bool settled = QTest::qWaitFor([&] { return keptFiles() == 0 && serverShotCount() >= capturesLogged(program); }, longWait);
        QVERIFY2(settled, qPrintable(QStringLiteral("%1 kept, %2 on the server, %3 logged\n%4")
                                         .arg(keptFiles()).arg(serverShotCount()).arg(capturesLogged(program))
                                         .arg(output(program).right(4000))));
        const QHash<QString, int> shots = serverShots();
        for (auto it = shots.cbegin(); it != shots.cend(); ++it)
            QVERIFY2(it.value() == 1, qPrintable(QStringLiteral("the capture of %1 is stored %2 times").arg(it.key()).arg(it.value())));
        QCOMPARE(qsizetype(shots.size()), capturesLogged(program));
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_home.isValid() && m_serverData.isValid());
        m_server = std::make_unique<ServerProcess>(m_serverData.path());
        QString error;
        QVERIFY2(m_seed.create(*m_server, &error), qPrintable(error));
        // A screenshot every half minute (the shortest the program takes), of the whole screen.
        for (const auto &[key, value] : {std::pair{"screenshot_time_interval", "0.5"}, {"is_random_screenshot", "false"}, {"capture_mode", "all"}}) {
            const ServerProcess::Run run = m_server->admin({QStringLiteral("set-setting"), QLatin1String(key), QLatin1String(value)});
            QVERIFY2(run.exitCode == 0, qPrintable(run.err));
        }
        QVERIFY2(m_server->start(&error), qPrintable(error));
        m_proxy = std::make_unique<LoopbackProxy>(m_server->port());
        QVERIFY2(m_proxy->start(&error), qPrintable(error));

        // Signed in through the relay as the program signs in; with no keyring the key is kept
        // in the private preferences file, which every later run reads.
        const QProcessEnvironment env = homeEnvironment();
        for (const QString &var : env.keys())
            qputenv(var.toLocal8Bit(), env.value(var).toLocal8Bit());
        qputenv("DBUS_SESSION_BUS_ADDRESS", "disabled:");
        QVERIFY2(signInAsProgram(m_proxy->baseUrl(), m_seed, &error), qPrintable(error));
    }

    void cleanupTestCase()
    {
        if (m_server)
            m_server->stop();
        if (QTest::currentTestFailed() || qEnvironmentVariableIsSet("QUORVEL_E2E_VERBOSE"))
            qInfo().noquote() << m_server->output().right(4000);
    }

    void slowThenDownThenBackKilledTwice()
    {
        QString error;
        std::unique_ptr<DesktopSession> desktop = DesktopSession::start({QRect(0, 0, 1280, 1024)}, &error);
        QVERIFY2(desktop, qPrintable(error));

        // Slow: the first screenshot reaches the server, whose answer never reaches the program.
        std::unique_ptr<ProgramRun> program = programInSession(*desktop);
        QVERIFY(program);
        QVERIFY(holdNextUpload(LoopbackProxy::Mode::HoldUploadAnswers, program.get()));
        QCOMPARE(serverShotCount(), 1);
        kill(program);
        QCOMPARE(keptFiles(), 1);

        // Down: the next session's first screenshot cannot go; killed again once it is kept.
        program = programInSession(*desktop);
        QVERIFY(program);
        m_proxy->setMode(LoopbackProxy::Mode::Down);
        QVERIFY2(QTest::qWaitFor([&] { return program->output().contains(QStringLiteral("Screenshot kept for a later upload")); }, longWait),
                 qPrintable(output(program.get()).right(3000)));
        kill(program);
        QVERIFY2(keptFiles() >= 2, qPrintable(QString::number(keptFiles())));

        // Back: what was kept goes at the start, the new session's screenshots as they come.
        m_proxy->setMode(LoopbackProxy::Mode::Pass);
        program = programInSession(*desktop);
        QVERIFY(program);
        const qsizetype before = capturesLogged(nullptr);
        QVERIFY2(QTest::qWaitFor([&] { return capturesLogged(program.get()) > before; }, longWait), qPrintable(output(program.get()).right(3000)));
        AtspiTree tree(desktop->busAddress());
        QVERIFY2(tree.connect(&error), qPrintable(error));
        QVERIFY(press(tree, button(QStringLiteral("Stop Timer"))));
        QVERIFY2(QTest::qWaitFor([&] { return tree.find(app, button(QStringLiteral("Start Timer"))).has_value(); }, longWait),
                 qPrintable(tree.dump(app)));
        expectEachCaptureOnce(program.get());
        kill(program);
    }

    // Qt ends the program when its X server dies; the upload on its way then (the server has not
    // seen it) is in the outbox and goes out from the next desktop.
    void xServerKilledMidUpload()
    {
        QString error;
        std::unique_ptr<DesktopSession> first = DesktopSession::start({QRect(0, 0, 1280, 1024)}, &error);
        QVERIFY2(first, qPrintable(error));
        std::unique_ptr<ProgramRun> program = programInSession(*first);
        QVERIFY(program);
        const qsizetype onServer = serverShotCount();
        QVERIFY(holdNextUpload(LoopbackProxy::Mode::HoldUploadRequests, program.get()));

        ::kill(pid_t(first->x().pid()), SIGKILL);
        QVERIFY2(QTest::qWaitFor([&] { return !program->running(); }, longWait), "the program outlived its X server");
        m_earlierOutput += program->output();
        program.reset();
        QCOMPARE(keptFiles(), 1);
        QCOMPARE(serverShotCount(), onServer); // the server never saw it

        m_proxy->setMode(LoopbackProxy::Mode::Down); // drops the held request
        m_proxy->setMode(LoopbackProxy::Mode::Pass);
        std::unique_ptr<DesktopSession> second = DesktopSession::start({QRect(0, 0, 1280, 1024)}, &error);
        QVERIFY2(second, qPrintable(error));
        program = startProgram(*second);
        QVERIFY(program);
        expectEachCaptureOnce(program.get());
        kill(program);
    }
};

QTEST_GUILESS_MAIN(TestNothingLost)

#include "tst_e2e_nothing_lost.moc"
