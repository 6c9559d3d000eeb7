// A worker who uses only the keyboard: from the server URL screen to a stopped timer on the real
// reference server. Every action is a key event on the X server (xdotool through XTest); what
// has the focus, and what the screens show, is read from the accessibility tree as a screen
// reader reads it. The steps run in order and build on each other.

#include "atspi_tree.h"
#include "desktop_session.h"
#include "organisation_seed.h"
#include "program_run.h"
#include "server_process.h"

#include <QTemporaryDir>
#include <QTest>

#include <memory>

namespace {

constexpr int shortWait = 15000;
constexpr int longWait = 40000;
// More Tab presses than any screen has stops: a walk that needs more never gets there.
constexpr int tabLimit = 20;
const QString app = QStringLiteral("quorvel");
const QString password = QStringLiteral("keel and rudder 9");

} // namespace

class TestKeyboardWalk : public QObject
{
    Q_OBJECT

    std::unique_ptr<DesktopSession> m_desktop;
    QTemporaryDir m_serverData;
    std::unique_ptr<ServerProcess> m_server;
    OrganisationSeed m_seed;
    std::unique_ptr<ProgramRun> m_program;
    std::unique_ptr<AtspiTree> m_tree;
    bool m_stepFailed = false;

    bool key(const QString &keys) { return m_desktop->run(QStringLiteral("xdotool"), {QStringLiteral("key"), keys}); }

    bool type(const QString &text)
    {
        return m_desktop->run(QStringLiteral("xdotool"), {QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("20"),
                                                          QStringLiteral("--"), text});
    }

    QString why(const QString &what)
    {
        return QStringLiteral("%1\n--- window ---\n%2--- program ---\n%3").arg(what, m_tree->dump(app), m_program->output().right(3000));
    }

    // Waits until the focused element is the one `match` accepts; that element, or none.
    std::optional<AtspiTree::Element> waitForFocus(const std::function<bool(const AtspiTree::Element &)> &match, int timeout = shortWait)
    {
        std::optional<AtspiTree::Element> focused;
        (void)QTest::qWaitFor([&] {
            focused = m_tree->focused(app);
            return focused && match(*focused);
        }, timeout);
        return focused && match(*focused) ? focused : std::nullopt;
    }

    static auto named(const QString &role, const QString &name)
    {
        return [=](const AtspiTree::Element &e) { return e.role == role && e.name == name; };
    }

    static auto rowStartingWith(const QString &prefix)
    {
        return [=](const AtspiTree::Element &e) {
            return (e.role == QLatin1String("push button") || e.role == QLatin1String("list item")) && e.name.startsWith(prefix);
        };
    }

    // Tab, one press at a time, until `match` accepts the focused element; the presses it took,
    // or -1 when it was never reached.
    int tabUntil(const std::function<bool(const AtspiTree::Element &)> &match)
    {
        for (int presses = 1; presses <= tabLimit; ++presses) {
            const std::optional<AtspiTree::Element> before = m_tree->focused(app);
            if (!key(QStringLiteral("Tab")))
                return -1;
            // Each press moves the focus somewhere else before anything is decided.
            (void)QTest::qWaitFor([&] {
                const auto now = m_tree->focused(app);
                return now && (!before || now->node.path != before->node.path);
            }, 3000);
            if (waitForFocus(match, 300))
                return presses;
        }
        return -1;
    }

    // Presses `arrow` until the focused row begins with `prefix`; each press must move the focus
    // to another row of the same list.
    bool arrowTo(const QString &arrow, const QString &prefix)
    {
        for (int presses = 0; presses < 10; ++presses) {
            const std::optional<AtspiTree::Element> before = m_tree->focused(app);
            if (before && before->name.startsWith(prefix))
                return true;
            if (!before || !key(arrow))
                return false;
            const auto moved = waitForFocus([&](const AtspiTree::Element &e) { return e.node.path != before->node.path && e.role == before->role; }, 3000);
            if (!moved)
                return false;
        }
        return false;
    }

    // The task screen's clock, "Elapsed 00:01:05", in seconds (-1: not shown).
    int elapsedSeconds()
    {
        const auto label = m_tree->find(app, [](const AtspiTree::Element &e) { return e.name.startsWith(QLatin1String("Elapsed ")); });
        const QStringList parts = label ? label->name.mid(8).split(QLatin1Char(':')) : QStringList();
        return parts.size() == 3 ? parts[0].toInt() * 3600 + parts[1].toInt() * 60 + parts[2].toInt() : -1;
    }

private slots:
    void initTestCase()
    {
        QString error;
        m_desktop = DesktopSession::start({QRect(0, 0, 1280, 800)}, &error);
        QVERIFY2(m_desktop, qPrintable(error));
        QVERIFY(m_serverData.isValid());
        m_server = std::make_unique<ServerProcess>(m_serverData.path());
        QVERIFY2(m_seed.create(*m_server, &error), qPrintable(error));
        QCOMPARE(m_server->admin({QStringLiteral("set-password"), m_seed.login}, password.toUtf8() + '\n').exitCode, 0);
        // A second project before the seeded one, so the arrows have somewhere to go.
        const qint64 other = ServerProcess::createdId(m_server->admin({QStringLiteral("add-project"), QStringLiteral("Aquarium Census"), QStringLiteral("5")}));
        QVERIFY(other > 0);
        const qint64 count = ServerProcess::createdId(m_server->admin(
            {QStringLiteral("add-task"), QString::number(other), QStringLiteral("0"), QStringLiteral("Count the fish")}));
        QVERIFY(count > 0);
        QCOMPARE(m_server->admin({QStringLiteral("assign"), m_seed.login, QString::number(count)}).exitCode, 0);
        QVERIFY2(m_server->start(&error), qPrintable(error));

        m_program = std::make_unique<ProgramRun>(*m_desktop);
        QProcessEnvironment env;
        // Accessibility on, as in a screen reader's session (no settings service keeps the switch).
        env.insert(QStringLiteral("QT_LINUX_ACCESSIBILITY_ALWAYS_ON"), QStringLiteral("1"));
        QVERIFY2(m_program->start(env, &error), qPrintable(error));
        QVERIFY2(!m_program->waitForWindow(longWait).isEmpty(), qPrintable(m_program->output()));
        m_tree = std::make_unique<AtspiTree>(m_desktop->busAddress());
        QVERIFY2(m_tree->connect(&error), qPrintable(error));
    }

    // Each step starts where the one before ended.
    void init()
    {
        if (m_stepFailed)
            QSKIP("an earlier step of the walk failed");
    }
    void cleanup() { m_stepFailed = m_stepFailed || QTest::currentTestFailed(); }

    void cleanupTestCase()
    {
        if (m_program && QTest::currentTestFailed())
            qInfo().noquote() << m_program->output().right(5000);
        m_program.reset();
    }

    // 1. The URL screen opens with the focus in the address field: type it, Enter checks it.
    void serverAddress()
    {
        const auto field = waitForFocus(named(QStringLiteral("text"), QStringLiteral("Server URL")), longWait);
        QVERIFY2(field, qPrintable(why("the address field does not have the focus")));
        QVERIFY(type(m_server->baseUrl()));
        QVERIFY(QTest::qWaitFor([&] { return m_tree->text(field->node) == m_server->baseUrl(); }, shortWait));
        QVERIFY(key(QStringLiteral("Return")));
        QVERIFY2(waitForFocus(named(QStringLiteral("text"), QStringLiteral("Username")), longWait), qPrintable(why("no sign-in screen")));
    }

    // 2. Sign-in: the user name, Tab to the password, Tab past "Show password" to "Sign in", Enter.
    void signIn()
    {
        QVERIFY(type(m_seed.login));
        QCOMPARE(tabUntil([](const AtspiTree::Element &e) { return e.role == QLatin1String("password text") || e.role == QLatin1String("text"); }), 1);
        const auto field = m_tree->focused(app);
        QVERIFY(field);
        // Named for what it holds, as a screen reader announces it.
        QVERIFY2(field->name == QLatin1String("Password") || field->description == QLatin1String("Password"),
                 qPrintable(why("the password field says nothing of its purpose")));
        QVERIFY(type(password));
        QVERIFY(QTest::qWaitFor([&] { return m_tree->text(field->node).size() == password.size(); }, shortWait));
        QCOMPARE(tabUntil(named(QStringLiteral("push button"), QStringLiteral("Show password"))), 1);
        QCOMPARE(tabUntil(named(QStringLiteral("push button"), QStringLiteral("Sign in"))), 1);
        QVERIFY(key(QStringLiteral("Return")));
        QVERIFY2(QTest::qWaitFor([&] { return m_server->output().contains(QStringLiteral("POST /quorvel/api/authenticate 200")); }, longWait),
                 qPrintable(why("no sign-in on the server")));
    }

    // 3. Projects: Tab reaches the list once; Down moves to the seeded project; Enter opens it.
    void project()
    {
        QVERIFY2(QTest::qWaitFor([&] { return m_tree->find(app, rowStartingWith(QStringLiteral("Harbour Survey"))).has_value(); }, longWait),
                 qPrintable(why("no projects")));
        QVERIFY2(tabUntil(rowStartingWith(QStringLiteral("Aquarium Census"))) > 0, qPrintable(why("Tab never reaches the first project")));
        QVERIFY2(arrowTo(QStringLiteral("Down"), QStringLiteral("Harbour Survey")), qPrintable(why("Down does not reach the project")));
        QVERIFY2(arrowTo(QStringLiteral("Up"), QStringLiteral("Aquarium Census")), qPrintable(why("Up does not come back")));
        QVERIFY(key(QStringLiteral("End")));
        QVERIFY2(waitForFocus(rowStartingWith(QStringLiteral("Harbour Survey"))), qPrintable(why("End does not reach the last project")));
        // One Tab leaves the list: the next stop is no project.
        QVERIFY(key(QStringLiteral("Tab")));
        QVERIFY2(waitForFocus([](const AtspiTree::Element &e) { return !e.name.startsWith(QLatin1String("Aquarium Census")) && !e.name.startsWith(QLatin1String("Harbour Survey")); }),
                 qPrintable(why("Tab stays in the list")));
        QVERIFY(key(QStringLiteral("shift+Tab")));
        QVERIFY2(waitForFocus(rowStartingWith(QStringLiteral("Harbour Survey"))), qPrintable(why("Shift+Tab does not come back to the current project")));
        QVERIFY(key(QStringLiteral("Return")));
        QVERIFY2(QTest::qWaitFor([&] { return m_tree->find(app, rowStartingWith(QStringLiteral("Measure depths"))).has_value(); }, longWait),
                 qPrintable(why("no tasks screen")));
    }

    // 4. Tasks: Tab to the task list, Down to the second task, Enter opens its detail.
    void task()
    {
        QVERIFY2(tabUntil(rowStartingWith(QStringLiteral("Measure depths"))) > 0, qPrintable(why("Tab never reaches the tasks")));
        QVERIFY2(arrowTo(QStringLiteral("Down"), QStringLiteral("Draft findings")), qPrintable(why("Down does not reach the task")));
        QVERIFY(key(QStringLiteral("Return")));
        QVERIFY2(QTest::qWaitFor([&] { return m_tree->find(app, named(QStringLiteral("push button"), QStringLiteral("Start Timer"))).has_value(); }, longWait),
                 qPrintable(why("no task detail screen")));
    }

    // 5. Start: Tab to "Start Timer", Enter; the same button, still focused, now says "Stop Timer".
    void start()
    {
        QVERIFY2(tabUntil(named(QStringLiteral("push button"), QStringLiteral("Start Timer"))) > 0, qPrintable(why("Tab never reaches Start Timer")));
        QVERIFY(key(QStringLiteral("Return")));
        QVERIFY2(waitForFocus(named(QStringLiteral("push button"), QStringLiteral("Stop Timer"))), qPrintable(why("the timer did not start")));
        QVERIFY2(QTest::qWaitFor([&] { return m_tree->find(app, named(QStringLiteral("label"), QStringLiteral("Timer Running"))).has_value(); }, shortWait),
                 qPrintable(why("no running status")));
        // The clock runs for a few seconds (a stop within 3 s of the first capture takes none).
        QVERIFY2(QTest::qWaitFor([&] { return elapsedSeconds() >= 5; }, shortWait), qPrintable(why("the clock does not run")));
    }

    // 6. Stop: Enter on the focused "Stop Timer"; the session ends and its time is on the server.
    void stop()
    {
        QVERIFY(key(QStringLiteral("Return")));
        QVERIFY2(waitForFocus(named(QStringLiteral("push button"), QStringLiteral("Start Timer")), longWait), qPrintable(why("the timer did not stop")));
        QVERIFY(m_tree->find(app, named(QStringLiteral("label"), QStringLiteral("Timer Stopped"))).has_value());
        QVERIFY2(QTest::qWaitFor([&] { return !m_server->reportOf(m_seed.draftTaskId).isEmpty(); }, longWait),
                 qPrintable(why("no timesheet for the task on the server:\n" + m_server->admin({QStringLiteral("report")}).out)));
    }
};

QTEST_GUILESS_MAIN(TestKeyboardWalk)
#include "tst_e2e_keyboard_walk.moc"
