// What the program costs while a session runs and the user does nothing, measured on the real
// `quorvel` binary as a user runs it: signed in to the real quorvel-server with its demo data, a
// project and a task opened and the timer started with the pointer, on an X desktop with a window
// manager and a notification daemon. After the session's first screenshot it reports the CPU time
// of a minute and the resident memory with the window shown (the task screen, its clock running)
// and then minimised, for each renderer: Qt Quick's software renderer and OpenGL (Mesa's
// rasteriser here).
// Goals: 80 MB resident with the window shown; 0.5 % of one core shown, 0.2 % minimised.
// A last run takes a screenshot every 15 s and reports the resident memory after each, so what
// a capture leaves behind shows as growth from one to the next.
// Run on demand: ctest -L bench -R engine_idle -V. QUORVEL_BENCH_SECONDS shortens the minute;
// QUORVEL_BENCH_PROGRAM measures another build of the program (an older one, for a comparison).
#include "atspi_tree.h"
#include "desktop_session.h"
#include "organisation_seed.h"
#include "program_run.h"
#include "program_sign_in.h"
#include "server_process.h"

#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

namespace {

constexpr int longWait = 40000;
constexpr int screenshotsFollowed = 4;

struct Renderer
{
    const char *name;
    QProcessEnvironment env;
};

QList<Renderer> renderers()
{
    QProcessEnvironment software;
    software.insert(QStringLiteral("QT_QUICK_BACKEND"), QStringLiteral("software"));
    QProcessEnvironment opengl;
    opengl.insert(QStringLiteral("QSG_RHI_BACKEND"), QStringLiteral("opengl"));
    return {{"software", software}, {"opengl", opengl}};
}

// The clicks that lead from the projects screen to a running timer, as points in the window.
struct Road
{
    QPoint project;
    QPoint task;
    QPoint start;
};

} // namespace

class BenchEngineIdle : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<DesktopSession> m_desktop;
    QTemporaryDir m_serverData;
    std::unique_ptr<ServerProcess> m_server;
    Road m_road;
    int m_seconds = 60;

    // How many times the server answered `request` ("GET /quorvel/api/projects") so far.
    qsizetype served(const QString &request) { return m_server->output().count(request + QStringLiteral(" 200")); }

    bool waitServed(const QString &request, qsizetype before, int timeout = longWait)
    {
        return QTest::qWaitFor([&] { return served(request) > before; }, timeout);
    }

    // Once, with accessibility on: find where the project, the task and the start button are.
    // The measured runs replay these clicks without it (the accessibility bridge has its own cost).
    void learnRoad()
    {
        ProgramRun program(*m_desktop);
        QProcessEnvironment env = renderers().constFirst().env;
        env.insert(QStringLiteral("QT_LINUX_ACCESSIBILITY_ALWAYS_ON"), QStringLiteral("1"));
        QString error;
        QVERIFY2(program.start(env, &error), qPrintable(error));
        QVERIFY2(!program.waitForWindow(longWait).isEmpty(), qPrintable(program.output()));
        AtspiTree tree(m_desktop->busAddress());
        QVERIFY2(tree.connect(&error), qPrintable(error));
        // The first list entry (a tile) not among `seen`.
        const auto firstTile = [&](const QStringList &seen) {
            std::optional<AtspiTree::Element> found;
            (void)QTest::qWaitFor([&] {
                found = tree.find(QStringLiteral("quorvel"), [&](const AtspiTree::Element &e) {
                    return e.role == QLatin1String("list item") && !e.extents.isEmpty() && !seen.contains(e.name);
                });
                return found.has_value();
            }, longWait);
            return found;
        };
        const QPoint origin = program.windowOrigin();
        const qsizetype tasksBefore = served(QStringLiteral("POST /quorvel/api/tasks"));
        const auto project = firstTile({});
        QVERIFY2(project, qPrintable(tree.dump(QStringLiteral("quorvel")) + program.output()));
        QStringList projectTiles;
        for (const AtspiTree::Element &e : tree.elements(QStringLiteral("quorvel")))
            if (e.role == QLatin1String("list item"))
                projectTiles << e.name;
        m_road.project = project->extents.center() - origin;
        QTest::qWait(1000); // the screen has settled
        QVERIFY(program.clickAt(project->extents.center()));
        QVERIFY2(waitServed(QStringLiteral("POST /quorvel/api/tasks"), tasksBefore),
                 qPrintable(tree.dump(QStringLiteral("quorvel"))));
        const auto task = firstTile(projectTiles);
        QVERIFY2(task, qPrintable(tree.dump(QStringLiteral("quorvel"))));
        m_road.task = task->extents.center() - origin;
        QTest::qWait(1000);
        QVERIFY(program.clickAt(task->extents.center()));
        std::optional<AtspiTree::Element> start;
        QVERIFY2(QTest::qWaitFor([&] {
            start = tree.find(QStringLiteral("quorvel"), QStringLiteral("push button"), QStringLiteral("Start Timer"));
            return start.has_value() && !start->extents.isEmpty();
        }, longWait), qPrintable(tree.dump(QStringLiteral("quorvel"))));
        m_road.start = start->extents.center() - origin;
        program.stop();
    }

    // The program from its start to a running session whose first screenshot reached the server.
    void startSession(ProgramRun &program, const QProcessEnvironment &env)
    {
        const QString projects = QStringLiteral("GET /quorvel/api/projects");
        const QString tasks = QStringLiteral("POST /quorvel/api/tasks");
        const QString details = QStringLiteral("POST /quorvel/api/task_details");
        const QString upload = QStringLiteral("POST /quorvel/api/timesheet/screenshot");
        const qsizetype projectsBefore = served(projects), tasksBefore = served(tasks), detailsBefore = served(details),
                        uploadsBefore = served(upload);
        QString error;
        QVERIFY2(program.start(env, &error), qPrintable(error));
        QVERIFY2(!program.waitForWindow(longWait).isEmpty(), qPrintable(program.output()));
        const QPoint origin = program.windowOrigin();
        QVERIFY2(waitServed(projects, projectsBefore), qPrintable(m_server->output()));
        QTest::qWait(1000); // the list is drawn
        QVERIFY(program.clickAt(origin + m_road.project));
        QVERIFY2(waitServed(tasks, tasksBefore), qPrintable(program.output()));
        QTest::qWait(1000);
        QVERIFY(program.clickAt(origin + m_road.task));
        QVERIFY2(waitServed(details, detailsBefore), qPrintable(program.output()));
        QTest::qWait(1000);
        QVERIFY(program.clickAt(origin + m_road.start));
        QVERIFY2(waitServed(upload, uploadsBefore), qPrintable(program.output().right(3000)));
        QTest::qWait(3000); // the screenshot's work is over
    }

    void setScreenshotInterval(const QString &minutes)
    {
        const ServerProcess::Run set = m_server->admin({QStringLiteral("set-setting"), QStringLiteral("screenshot_time_interval"), minutes});
        QVERIFY2(set.exitCode == 0, qPrintable(set.err));
    }

    // CPU share and resident memory over the measuring time.
    QString measure(ProgramRun &program)
    {
        const ProgramRun::Cost before = program.cost();
        QTest::qWait(m_seconds * 1000);
        const ProgramRun::Cost after = program.cost();
        return QStringLiteral("cpu_percent=%1 resident_mib=%2 private_mib=%3")
            .arg(100.0 * (after.cpuSeconds - before.cpuSeconds) / m_seconds, 0, 'f', 3)
            .arg(after.residentMiB, 0, 'f', 1)
            .arg(after.privateMiB, 0, 'f', 1);
    }

private slots:
    void initTestCase()
    {
        if (qEnvironmentVariableIntValue("QUORVEL_BENCH_SECONDS") > 0)
            m_seconds = qEnvironmentVariableIntValue("QUORVEL_BENCH_SECONDS");
        QString error;
        m_desktop = DesktopSession::start({QRect(0, 0, 1920, 1080)}, &error);
        QVERIFY2(m_desktop, qPrintable(error));
        QVERIFY(m_serverData.isValid());
        m_server = std::make_unique<ServerProcess>(m_serverData.path());
        const ServerProcess::Run demo = m_server->admin({QStringLiteral("demo")});
        QVERIFY2(demo.exitCode == 0, qPrintable(demo.err));
        static const QRegularExpression passwordLine(QStringLiteral("^password: (.+)$"), QRegularExpression::MultilineOption);
        OrganisationSeed user;
        user.login = QStringLiteral("demo");
        user.password = passwordLine.match(demo.out).captured(1).trimmed();
        QVERIFY2(!user.password.isEmpty(), qPrintable(demo.out));
        QVERIFY2(m_server->start(&error), qPrintable(error));

        // Signed in as the program signs in, into the desktop user's own preferences (this
        // desktop has no keyring, so the key is kept in the private preferences file).
        const QString home = m_desktop->home();
        qputenv("HOME", home.toLocal8Bit());
        qputenv("XDG_CONFIG_HOME", (home + QStringLiteral("/.config")).toLocal8Bit());
        qputenv("XDG_DATA_HOME", (home + QStringLiteral("/.local/share")).toLocal8Bit());
        QVERIFY2(signInAsProgram(m_server->baseUrl(), user, &error), qPrintable(error));
        learnRoad();
    }

    void sessionCost_data()
    {
        QTest::addColumn<int>("renderer");
        for (int i = 0; i < renderers().size(); ++i)
            QTest::newRow(renderers().at(i).name) << i;
    }

    void sessionCost()
    {
        QFETCH(int, renderer);
        ProgramRun program(*m_desktop);
        startSession(program, renderers().at(renderer).env);
        if (QTest::currentTestFailed())
            return;
        const QString shown = measure(program);
        const QString mappings = program.largestMappings(12);
        QVERIFY(program.minimise());
        QTest::qWait(2000);
        const QString minimised = measure(program);
        QVERIFY2(program.running(), qPrintable(program.output().right(3000)));
        qInfo().noquote() << QStringLiteral("RESULT renderer=%1 seconds=%2 shown: %3 | minimised: %4")
                                 .arg(QLatin1String(QTest::currentDataTag())).arg(m_seconds).arg(shown, minimised);
        qInfo().noquote() << QStringLiteral("Largest resident mappings (MiB), window shown:") << mappings;
        program.stop();
    }

    void memoryAfterScreenshots_data() { sessionCost_data(); }

    void memoryAfterScreenshots()
    {
        QFETCH(int, renderer);
        const QString upload = QStringLiteral("POST /quorvel/api/timesheet/screenshot");
        setScreenshotInterval(QStringLiteral("0.25"));
        ProgramRun program(*m_desktop);
        startSession(program, renderers().at(renderer).env);
        if (QTest::currentTestFailed())
            return;
        QStringList resident{QString::number(program.cost().residentMiB, 'f', 1)};
        for (int shot = 2; shot <= screenshotsFollowed; ++shot) {
            QVERIFY2(waitServed(upload, served(upload)), qPrintable(program.output().right(3000)));
            QTest::qWait(3000); // the screenshot's work is over
            resident << QString::number(program.cost().residentMiB, 'f', 1);
        }
        qInfo().noquote() << QStringLiteral("RESULT renderer=%1 resident_mib after screenshots 1..%2: %3")
                                 .arg(QLatin1String(QTest::currentDataTag())).arg(screenshotsFollowed)
                                 .arg(resident.join(QLatin1Char(' ')));
        program.stop();
    }

    void cleanup() { setScreenshotInterval(QStringLiteral("5")); }

    void cleanupTestCase()
    {
        if (m_server)
            m_server->stop();
    }
};

QTEST_GUILESS_MAIN(BenchEngineIdle)

#include "bench_engine_idle.moc"
