/*
 * Drives the app through its screens and checks them as assistive technology sees them, by walking
 * the accessibility tree down from the app window. `controls()` gathers only the visible nodes
 * with a pressable or editable role, while `shown()` gathers every visible node, so texts such as
 * the timer banner can be found by name too. The tests check that each gathered control has a name
 * and that the expected names are present. They also press buttons through the accessible press
 * action and watch the screen backend's properties or the route change in answer.
 */
#include <QtTest>

#include "app_harness.h"
#include "await_task.h"
#include "common/clock.h"
#include "http_test_server.h"
#include "services/tracking_engine.h"

#include <QAccessible>
#include <QLocale>
#include <QScopeGuard>
#include <QQuickItem>
#include <QQuickWindow>

namespace {

// The five roles counted as controls; any other role, such as plain text or list items, is left
// out by `controls()` and kept only by `shown()`.
bool isActionable(QAccessible::Role role)
{
    switch (role) {
    case QAccessible::Button:
    case QAccessible::CheckBox:
    case QAccessible::RadioButton:
    case QAccessible::EditableText:
    case QAccessible::Link:
        return true;
    default:
        return false;
    }
}

// Pre-order, depth-first walk. An invisible node is left out of the list but its children are
// still visited, because the recursion runs whether or not the node was added. A null node ends
// that branch.
void collect(QAccessibleInterface *node, QList<QAccessibleInterface *> &out, bool actionableOnly = true)
{
    if (!node)
        return;
    if ((!actionableOnly || isActionable(node->role())) && !node->state().invisible)
        out << node;
    for (int i = 0; i < node->childCount(); ++i)
        collect(node->child(i), out, actionableOnly);
}

// Returns the first node in walk order whose name matches exactly, or `nullptr`, so a missing name
// makes the caller's `QVERIFY` fail.
QAccessibleInterface *findByName(const QList<QAccessibleInterface *> &nodes, const QString &name)
{
    for (QAccessibleInterface *node : nodes)
        if (node->text(QAccessible::Name) == name)
            return node;
    return nullptr;
}

} // namespace

// What assistive technology sees: every control on the screens has a name, and buttons can be
// pressed through their accessible action.
class TestScreenAccessibility : public QObject
{
    Q_OBJECT

    static QList<QAccessibleInterface *> controls(AppHarness &app)
    {
        QList<QAccessibleInterface *> out;
        // The window's interface is the root of the walk, so controls outside this window are
        // never seen.
        collect(QAccessible::queryAccessibleInterface(app.window()), out);
        return out;
    }
    // Every shown node, list items and texts as well as controls.
    static QList<QAccessibleInterface *> shown(AppHarness &app)
    {
        QList<QAccessibleInterface *> out;
        collect(QAccessible::queryAccessibleInterface(app.window()), out, false);
        return out;
    }

private slots:
    // Runs once before every test function, so accessibility is switched on before any harness
    // builds a window.
    void initTestCase() { QAccessible::setActive(true); }

    void everyControlIsNamed_data()
    {
        QTest::addColumn<bool>("storeServer");
        QTest::addColumn<QString>("route");
        QTest::addColumn<QStringList>("expected");
        // Without a stored server the app stays on the server URL screen at "/". With a URL and
        // database but no API key it lands on sign-in.
        QTest::newRow("server URL") << false << "/" << QStringList{"Server URL", "Check URL"};
        QTest::newRow("sign-in") << true << "/signin"
                                 << QStringList{"Username", "Password", "Show password", "Sign in", "Change URL"};
    }
    void everyControlIsNamed()
    {
        QFETCH(bool, storeServer);
        QFETCH(QString, route);
        QFETCH(QStringList, expected);
        AppHarness app;
        HttpTestServer server;
        if (storeServer) {
            app.setPreference(QStringLiteral("base_url"), server.baseUrl());
            app.setPreference(QStringLiteral("database_name"), QStringLiteral("demo"));
        }
        QVERIFY(app.start());
        QVERIFY(app.waitForRoute(route));
        const QList<QAccessibleInterface *> nodes = controls(app);
        // Keeps the naming loop below from passing over an empty tree.
        QVERIFY(!nodes.isEmpty());
        // Reports the role number, since an unnamed control has no name to print.
        for (QAccessibleInterface *node : nodes)
            QVERIFY2(!node->text(QAccessible::Name).isEmpty(),
                     qPrintable(QStringLiteral("unnamed control, role %1").arg(node->role())));
        for (const QString &name : expected)
            QVERIFY2(findByName(nodes, name), qPrintable(name));
    }

    // The signed-in screens, each with its data loaded.
    void signedInScreensAreNamed_data()
    {
        QTest::addColumn<QString>("route");
        QTest::addColumn<QVariant>("argument");
        QTest::addColumn<QStringList>("expected");
        // Serves as the tasks screen's argument and is nested again inside the task detail
        // argument.
        const QVariantMap project{{"id", 3}, {"name", "Website"}};
        QTest::newRow("projects") << "/projects" << QVariant()
                                  << QStringList{"Search", "Refresh", "Settings", "Logout", "Exit"};
        // The counts follow from the single task in the `/tasks` reply: one task in total and one
        // whose stage name is Review.
        QTest::newRow("tasks") << "/tasks" << QVariant(project)
                               << QStringList{"Back", "Search", "Refresh", "All Tasks (1)", "Review (1)", "Settings", "Test notification"};
        QTest::newRow("task detail") << "/task-detail"
                                     << QVariant(QVariantMap{{"task", QVariantMap{{"id", 8}, {"name", "Docs"}}}, {"project", project}})
                                     << QStringList{"Back", "Start Timer", "Task description"};
        QTest::newRow("settings") << "/settings" << QVariant()
                                  << QStringList{"Back", "Notifications", "Silent Mode", "Start with System", "Refresh Settings"};
    }
    void signedInScreensAreNamed()
    {
        QFETCH(QString, route);
        QFETCH(QVariant, argument);
        QFETCH(QStringList, expected);
        AppHarness app;
        HttpTestServer server;
        app.setPreference(QStringLiteral("base_url"), server.baseUrl());
        app.setPreference(QStringLiteral("database_name"), QStringLiteral("demo"));
        app.setPreference(QStringLiteral("api_key"), QStringLiteral("test-key"));
        // Replies are set before start, so the first requests the app makes already get them.
        server.setReply(QStringLiteral("/quorvel/api/settings"), HttpTestServer::json(R"({"status":1})"));
        server.setReply(QStringLiteral("/quorvel/api/projects"),
                        HttpTestServer::json(R"({"status":1,"projects":[{"id":3,"name":"Website"}]})"));
        server.setReply(QStringLiteral("/quorvel/api/tasks"),
                        HttpTestServer::json(R"({"status":1,"tasks":[{"id":8,"name":"Docs","stage_id":2,"stage_name":"Review"}]})"));
        server.setReply(QStringLiteral("/quorvel/api/task_details"), HttpTestServer::json(R"({"status":1,"data":{}})"));
        QVERIFY(app.start());
        QVERIFY(app.waitForRoute(QStringLiteral("/projects")));
        // With an API key stored the app settles on `/projects`, and every other screen is pushed
        // on top of it with its argument.
        if (route != QStringLiteral("/projects")) {
            QVERIFY(app.pushRoute(route, argument));
            QVERIFY(app.waitForRoute(route));
        }
        // Controls built from loaded data exist only after loading ends; the short wait lets the
        // view catch up with the backend's last change.
        QTRY_VERIFY(!app.screenBackend()->property("isLoading").toBool());
        QTest::qWait(50);
        const QList<QAccessibleInterface *> nodes = controls(app);
        for (QAccessibleInterface *node : nodes)
            QVERIFY2(!node->text(QAccessible::Name).isEmpty(),
                     qPrintable(QStringLiteral("%1: unnamed control, role %2").arg(route).arg(node->role())));
        for (const QString &name : expected)
            QVERIFY2(findByName(nodes, name), qPrintable(route + QStringLiteral(": ") + name));
    }

    // The banner over the projects screen tells a paused session as paused, with Resume and Stop
    // that assistive technology can press.
    void bannerTellsThePausedSession()
    {
        // Virtual time starts at 09:00 today, so the elapsed times and the paused-since time below
        // come out the same on every run.
        Clock::useVirtualTime(QDateTime(QDate::currentDate(), QTime(9, 0)));
        // The guard puts real time back even when a failed check returns early.
        const auto realTime = qScopeGuard([] { Clock::useRealTime(); });
        AppHarness app;
        HttpTestServer server;
        app.setPreference(QStringLiteral("base_url"), server.baseUrl());
        app.setPreference(QStringLiteral("database_name"), QStringLiteral("demo"));
        app.setPreference(QStringLiteral("api_key"), QStringLiteral("test-key"));
        app.setPreference(QStringLiteral("notifications_enabled"), false);
        server.setReply(QStringLiteral("/quorvel/api/settings"),
                        HttpTestServer::json(R"({"status":1,"screenshot_time_interval":5,"idle_threshold":1})"));
        server.setReply(QStringLiteral("/quorvel/api/projects"),
                        HttpTestServer::json(R"({"status":1,"projects":[{"id":3,"name":"Website"}]})"));
        QVERIFY(app.start());
        QVERIFY(app.waitForRoute(QStringLiteral("/projects")));
        TrackingEngine *engine = TrackingEngine::instance();
        // Task 8 "Docs" in project 3 "Website"; the timer starts at 09:00:00.
        QVERIFY(awaitTask(engine->startTimer(8, 3, QStringLiteral("Website"), QStringLiteral("Docs"))));
        Clock::advance(std::chrono::seconds(30));
        // Input at 09:00:30 restarts the idle count there. Adding 60 s reaches 09:01:30, one full
        // minute idle, with 00:01:30 elapsed.
        engine->recordKeystroke();
        QTRY_VERIFY(findByName(shown(app), QStringLiteral("Running timer: Docs, 00:00:30. Open task")));

        Clock::advance(std::chrono::seconds(60)); // a minute without input: paused at 00:01:30
        QVERIFY(engine->isTimerPaused());
        const QString paused = QStringLiteral("Paused timer: Docs, 00:01:30, Paused (idle) since %1. Open task")
                                   .arg(QLocale().toString(QTime(9, 1, 30), QLocale::ShortFormat));
        QTRY_VERIFY2(findByName(shown(app), paused), qPrintable(paused));
        // Resume is offered only while paused; the check after resuming expects it gone.
        QAccessibleInterface *resume = findByName(controls(app), QStringLiteral("Resume timer"));
        QVERIFY(resume && resume->actionInterface());
        QVERIFY(findByName(controls(app), QStringLiteral("Stop timer")));

        resume->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
        QTRY_VERIFY(!engine->isTimerPaused());
        // The virtual clock has not moved since the pause, so the running banner still reads
        // 00:01:30.
        QTRY_VERIFY(findByName(shown(app), QStringLiteral("Running timer: Docs, 00:01:30. Open task")));
        QVERIFY(!findByName(controls(app), QStringLiteral("Resume timer")));
        QAccessibleInterface *stop = findByName(controls(app), QStringLiteral("Stop timer"));
        QVERIFY(stop && stop->actionInterface());
        stop->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
        QTRY_VERIFY(!engine->isTimerRunning());
    }

    // With nothing typed, pressing Sign in yields the username error, and the eye control clears
    // `passwordHidden`. The link goes back to "/", where Check URL with an empty field gives the
    // URL error. The tree is queried again after each step, so nodes are looked up on the screen
    // as it currently stands.
    void buttonsAnswerThePressAction()
    {
        AppHarness app;
        HttpTestServer server;
        app.setPreference(QStringLiteral("base_url"), server.baseUrl());
        app.setPreference(QStringLiteral("database_name"), QStringLiteral("demo"));
        QVERIFY(app.start());
        QVERIFY(app.waitForRoute(QStringLiteral("/signin")));

        QAccessibleInterface *signIn = findByName(controls(app), QStringLiteral("Sign in"));
        QVERIFY(signIn && signIn->actionInterface());
        signIn->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
        QTRY_COMPARE(app.screenBackend()->property("usernameError").toString(), QStringLiteral("Please enter username"));

        QAccessibleInterface *eye = findByName(controls(app), QStringLiteral("Show password"));
        QVERIFY(eye && eye->actionInterface());
        eye->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
        QTRY_VERIFY(!app.screenBackend()->property("passwordHidden").toBool());

        QAccessibleInterface *link = findByName(controls(app), QStringLiteral("Change URL"));
        QVERIFY(link && link->actionInterface());
        link->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
        QVERIFY(app.waitForRoute(QStringLiteral("/")));

        QAccessibleInterface *check = findByName(controls(app), QStringLiteral("Check URL"));
        QVERIFY(check && check->actionInterface());
        check->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
        QTRY_COMPARE(app.screenBackend()->property("errorMessage").toString(), QStringLiteral("Please enter a URL"));
    }
};

QTEST_MAIN(TestScreenAccessibility)
#include "tst_screen_accessibility.moc"
