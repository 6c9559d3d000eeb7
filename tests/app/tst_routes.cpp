/*
 * Drives the whole application through AppHarness and checks where navigation leaves it: the route
 * name on top, the stack depth, the page's objectName and its routeArguments. Every slot builds a
 * fresh AppHarness, starts it and waits for the "/" route before it navigates, so no state carries
 * over between slots. Navigation comes from harness calls (replace, push, pop), from key clicks on
 * the window, or from signals raised on a screen object. The _data slots feed the route and event
 * tables, and LogCapture is created only after startup so its lines come from the navigation under
 * test.
 */
#include <QtTest>

#include "app/app_translation.h"
#include "app_harness.h"
#include "log_capture.h"

#include <QQuickItem>
#include <QQuickStyle>
#include <QQuickWindow>

// The application root: window identity, look, and navigation by route name.
class TestRoutes : public QObject
{
    Q_OBJECT
private slots:
    // On the first start the splash gives way to "/", and the window carries its title, icon and
    // the "shell" item.
    void firstRunEndsOnServerUrlScreen()
    {
        AppHarness app;
        QVERIFY(app.start());
        QVERIFY(app.waitForRoute(QStringLiteral("/")));
        QCOMPARE(app.depth(), 1); // the splash was replaced, not covered
        // With only one page on the stack, popRoute fails and "/" stays on top.
        QVERIFY(!app.popRoute());
        QCOMPARE(app.currentRoute(), QStringLiteral("/"));
        QCOMPARE(app.window()->title(), QStringLiteral("Quorvel"));
        QVERIFY(!app.window()->icon().isNull());
        QVERIFY(app.window()->findChild<QQuickItem *>(QStringLiteral("shell")));
    }

    // The default locale is set to Swahili/Kenya before start, so a match afterwards shows that
    // start replaced it.
    void lookIsSetApplicationWide()
    {
        // Formats are the user's (English, United States where the system names no locale),
        // whatever the default was before.
        QLocale::setDefault(QLocale(QLocale::Swahili, QLocale::Kenya));
        AppHarness app;
        QVERIFY(app.start());
        // The default after start is whatever formattingLocale derives from the system locale.
        QCOMPARE(QLocale().name(), formattingLocale(QLocale::system()).name());
        // A leftover sw_KE default is allowed only when the system locale is sw_KE as well.
        QVERIFY(QLocale().name() != QLatin1String("sw_KE") || QLocale::system().name() == QLatin1String("sw_KE"));
        QCOMPARE(QQuickStyle::name(), QStringLiteral("Material"));
        QCOMPARE(QGuiApplication::font().family(), QStringLiteral("Roboto"));
        QCOMPARE(app.window()->property("font").value<QFont>().family(), QStringLiteral("Roboto"));
    }

    // Each row pairs a route name with the objectName its page must have.
    void everyRouteShowsItsScreen_data()
    {
        QTest::addColumn<QString>("route");
        QTest::addColumn<QString>("screen");
        QTest::newRow("/projects") << "/projects" << "projectsScreen";
        QTest::newRow("/tasks") << "/tasks" << "tasksScreen";
        QTest::newRow("/task-detail") << "/task-detail" << "taskDetailScreen";
        QTest::newRow("/settings") << "/settings" << "settingsScreen";
    }
    // Replacing "/" with each route keeps one page on the stack, and the page reports its own
    // route in routeName.
    void everyRouteShowsItsScreen()
    {
        QFETCH(QString, route);
        QFETCH(QString, screen);
        AppHarness app;
        QVERIFY(app.start());
        QVERIFY(app.waitForRoute(QStringLiteral("/")));
        QVERIFY(app.replaceRoute(route));
        QVERIFY(app.waitForRoute(route));
        QCOMPARE(app.currentPage()->objectName(), screen);
        QCOMPARE(app.currentPage()->property("routeName").toString(), route);
        QCOMPARE(app.depth(), 1);
    }

    // Stack traced here: /projects at depth 1, then /tasks with the project map at depth 2, then
    // /task-detail with both maps at depth 3.
    void pushCarriesArgumentsAndPopReturns()
    {
        AppHarness app;
        QVERIFY(app.start());
        QVERIFY(app.waitForRoute(QStringLiteral("/")));
        QVERIFY(app.replaceRoute(QStringLiteral("/projects")));
        QVERIFY(app.waitForRoute(QStringLiteral("/projects")));

        const QVariantMap project{{QStringLiteral("id"), 7}, {QStringLiteral("name"), QStringLiteral("Apollo")}};
        const QVariantMap task{{QStringLiteral("id"), 42}, {QStringLiteral("name"), QStringLiteral("Design")}};
        QVERIFY(app.pushRoute(QStringLiteral("/tasks"), project));
        QVERIFY(app.waitForRoute(QStringLiteral("/tasks")));
        QVERIFY(app.pushRoute(QStringLiteral("/task-detail"),
                              QVariantMap{{QStringLiteral("task"), task}, {QStringLiteral("project"), project}}));
        QVERIFY(app.waitForRoute(QStringLiteral("/task-detail")));
        QCOMPARE(app.depth(), 3);
        // routeArguments holds the map given to pushRoute, and nested maps keep their keys and
        // values.
        const QVariantMap args = app.currentPage()->property("routeArguments").toMap();
        QCOMPARE(args.value(QStringLiteral("task")).toMap().value(QStringLiteral("id")).toInt(), 42);
        QCOMPARE(args.value(QStringLiteral("project")).toMap().value(QStringLiteral("name")).toString(), QStringLiteral("Apollo"));

        // After the pop, /tasks still has its own arguments: the project map with id 7.
        QVERIFY(app.popRoute());
        QVERIFY(app.waitForRoute(QStringLiteral("/tasks")));
        QCOMPARE(app.currentPage()->property("routeArguments").toMap().value(QStringLiteral("id")).toInt(), 7);

        // Replacing the top keeps what is underneath; back then skips the replaced page.
        QVERIFY(app.replaceRoute(QStringLiteral("/settings")));
        // /settings replaced /tasks at depth 2, so popping it lands on /projects at depth 1.
        QVERIFY(app.waitForRoute(QStringLiteral("/settings")));
        QVERIFY(app.popRoute());
        QVERIFY(app.waitForRoute(QStringLiteral("/projects")));
        QCOMPARE(app.depth(), 1);
    }

    // Alt+Left acts as the back key and pops /settings off "/".
    void backKeyPops()
    {
        AppHarness app;
        QVERIFY(app.start());
        QVERIFY(app.waitForRoute(QStringLiteral("/")));
        QVERIFY(app.pushRoute(QStringLiteral("/settings")));
        QVERIFY(app.waitForRoute(QStringLiteral("/settings")));
        QTest::keyClick(app.window(), Qt::Key_Left, Qt::AltModifier);
        QVERIFY(app.waitForRoute(QStringLiteral("/")));
        QCOMPARE(app.depth(), 1);
    }

    // Escape goes back where the focused control does not use it; F1 and "?" show the
    // shortcuts, whose Escape closes only them.
    void escapeAndHelpKeys()
    {
        AppHarness app;
        QVERIFY(app.start());
        QVERIFY(app.waitForRoute(QStringLiteral("/")));
        QVERIFY(app.pushRoute(QStringLiteral("/settings")));
        QVERIFY(app.waitForRoute(QStringLiteral("/settings")));
        // The shortcut help is found by its objectName; its visible property shows whether it is
        // open.
        QObject *help = app.window()->findChild<QObject *>(QStringLiteral("shortcutHelp"));
        QVERIFY(help);
        // "?" is sent with Shift. Each open and close must leave /settings on top.
        for (const Qt::Key key : {Qt::Key_F1, Qt::Key_Question}) {
            QTest::keyClick(app.window(), key, key == Qt::Key_Question ? Qt::ShiftModifier : Qt::NoModifier);
            // QTRY polls because visibility may change only after events are processed. The
            // failure message names the key.
            QTRY_VERIFY2(help->property("visible").toBool(), qPrintable(QTest::toString(key)));
            QTest::keyClick(app.window(), Qt::Key_Escape);
            QTRY_VERIFY(!help->property("visible").toBool());
            QCOMPARE(app.currentRoute(), QStringLiteral("/settings"));
        }
        // With the help closed, Escape goes back.
        QTest::keyClick(app.window(), Qt::Key_Escape);
        QVERIFY(app.waitForRoute(QStringLiteral("/")));
        QCOMPARE(app.depth(), 1);
        QTest::keyClick(app.window(), Qt::Key_Escape); // nothing left to go back to
        QCOMPARE(app.depth(), 1);
    }

    // Screens only say what happened; the app decides where that leads. Each row starts on
    // `from` (on top of /projects), emits `event` on the page's screen object or the page,
    // and expects `to` on top at `depth`.
    void screenEventsLeadToRoutes_data()
    {
        // withArgument marks events that carry a project map whose id must reach the next page.
        // Example: "tasks: expired" starts with /tasks over /projects (depth 2) and ends with
        // /signin at depth 2, because only the top is replaced. "projects: expired" ends at depth
        // 1.
        QTest::addColumn<QString>("from");
        QTest::addColumn<QString>("event");
        QTest::addColumn<bool>("withArgument");
        QTest::addColumn<QString>("to");
        QTest::addColumn<int>("depth");
        QTest::newRow("server checked") << "/" << "serverChecked" << false << "/signin" << 1;
        QTest::newRow("signed in") << "/signin" << "signedIn" << false << "/projects" << 1;
        QTest::newRow("change url") << "/signin" << "changeUrlRequested" << false << "/" << 1;
        QTest::newRow("project opened") << "/projects" << "openTasks" << true << "/tasks" << 2;
        QTest::newRow("projects: banner") << "/projects" << "taskDetailRequested" << true << "/task-detail" << 2;
        QTest::newRow("projects: settings") << "/projects" << "settingsRequested" << false << "/settings" << 2;
        QTest::newRow("projects: expired") << "/projects" << "authenticationExpired" << false << "/signin" << 1;
        QTest::newRow("signed out") << "/projects" << "signedOut" << false << "/signin" << 1;
        QTest::newRow("task opened") << "/tasks" << "openTaskDetail" << true << "/task-detail" << 3;
        QTest::newRow("tasks: banner") << "/tasks" << "taskDetailRequested" << true << "/task-detail" << 3;
        QTest::newRow("tasks: settings") << "/tasks" << "settingsRequested" << false << "/settings" << 3;
        QTest::newRow("tasks: expired") << "/tasks" << "authenticationExpired" << false << "/signin" << 2;
        QTest::newRow("tasks: back") << "/tasks" << "backRequested" << false << "/projects" << 1;
        QTest::newRow("task detail: back") << "/task-detail" << "backRequested" << false << "/projects" << 1;
        QTest::newRow("settings: back") << "/settings" << "backRequested" << false << "/projects" << 1;
    }
    // Builds the starting stack, raises the row's event and checks the resulting route, depth and
    // arguments. No "Unknown screen event" line may be logged.
    void screenEventsLeadToRoutes()
    {
        QFETCH(QString, from);
        QFETCH(QString, event);
        QFETCH(bool, withArgument);
        QFETCH(QString, to);
        QFETCH(int, depth);
        AppHarness app;
        QVERIFY(app.start());
        QVERIFY(app.waitForRoute(QStringLiteral("/")));
        LogCapture log;
        QVERIFY(app.replaceRoute(QStringLiteral("/projects")));
        QVERIFY(app.waitForRoute(QStringLiteral("/projects")));
        // The signed-out screens replace the projects list; the others go on top of it.
        const bool signedOutScreen = from == QStringLiteral("/") || from == QStringLiteral("/signin");
        // /projects is already on top, so it needs no extra navigation.
        if (from != QStringLiteral("/projects"))
            QVERIFY(signedOutScreen ? app.replaceRoute(from) : app.pushRoute(from));
        QVERIFY(app.waitForRoute(from));

        const QVariantMap argument{{QStringLiteral("id"), 7}, {QStringLiteral("name"), QStringLiteral("Apollo")}};
        // screenBackend may return null. hasSignal then reports false, and the page is used
        // instead.
        QObject *screen = app.screenBackend();
        // Builds a signature such as "openTasks(QVariantMap)" or "serverChecked()" and looks it up
        // among the screen object's signals.
        const auto hasSignal = [&](const char *arguments) {
            return screen && screen->metaObject()->indexOfSignal(qPrintable(event + QLatin1String(arguments))) >= 0;
        };
        // The screen object is used only if it declares the event with a matching parameter list;
        // otherwise the event is invoked on the current page.
        QObject *source = (withArgument ? hasSignal("(QVariantMap)") || hasSignal("(QVariant)") : hasSignal("()"))
            ? screen
            : app.currentPage();
        // A QVariantMap parameter is tried first, then QVariant, so either declared parameter type
        // works.
        const bool emitted = withArgument
            ? QMetaObject::invokeMethod(source, qPrintable(event), Q_ARG(QVariantMap, argument))
                  || QMetaObject::invokeMethod(source, qPrintable(event), Q_ARG(QVariant, QVariant(argument)))
            : QMetaObject::invokeMethod(source, qPrintable(event));
        QVERIFY2(emitted, qPrintable(event));
        QVERIFY(app.waitForRoute(to));
        QCOMPARE(app.depth(), depth);
        if (withArgument)
            QCOMPARE(app.currentPage()->property("routeArguments").toMap().value(QStringLiteral("id")).toInt(), 7);
        // On failure the message prints every captured log line.
        QVERIFY2(!log.anyContains(QStringLiteral("Unknown screen event")), qPrintable(log.lines().join(u'\n')));
    }

    // Replacing and pushing an unknown route both fail, leave "/" alone at depth 1, and log the
    // route name.
    void unknownRouteIsLoggedAndIgnored()
    {
        AppHarness app;
        QVERIFY(app.start());
        QVERIFY(app.waitForRoute(QStringLiteral("/")));
        LogCapture log;
        QVERIFY(!app.replaceRoute(QStringLiteral("/nowhere")));
        QVERIFY(!app.pushRoute(QStringLiteral("/nowhere")));
        QCOMPARE(app.currentRoute(), QStringLiteral("/"));
        QCOMPARE(app.depth(), 1);
        QVERIFY(log.contains(QStringLiteral("Unknown route: /nowhere")));
    }
};

QTEST_MAIN(TestRoutes)
#include "tst_routes.moc"
