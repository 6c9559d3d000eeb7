#include <QtTest>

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
    void firstRunEndsOnServerUrlScreen()
    {
        AppHarness app;
        QVERIFY(app.start());
        QVERIFY(app.waitForRoute(QStringLiteral("/")));
        QCOMPARE(app.depth(), 1); // the splash was replaced, not covered
        QVERIFY(!app.popRoute());
        QCOMPARE(app.currentRoute(), QStringLiteral("/"));
        QCOMPARE(app.window()->title(), QStringLiteral("Quorvel"));
        QVERIFY(!app.window()->icon().isNull());
        QVERIFY(app.window()->findChild<QQuickItem *>(QStringLiteral("shell")));
    }

    void lookIsSetApplicationWide()
    {
        QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
        AppHarness app;
        QVERIFY(app.start());
        QCOMPARE(QLocale().name(), QStringLiteral("en_US"));
        QCOMPARE(QLocale().toString(1234.5, 'f', 1), QStringLiteral("1,234.5"));
        QCOMPARE(QQuickStyle::name(), QStringLiteral("Material"));
        QCOMPARE(QGuiApplication::font().family(), QStringLiteral("Roboto"));
        QCOMPARE(app.window()->property("font").value<QFont>().family(), QStringLiteral("Roboto"));
    }

    void everyRouteShowsItsScreen_data()
    {
        QTest::addColumn<QString>("route");
        QTest::addColumn<QString>("screen");
        QTest::newRow("/projects") << "/projects" << "projectsScreen";
        QTest::newRow("/tasks") << "/tasks" << "tasksScreen";
        QTest::newRow("/task-detail") << "/task-detail" << "taskDetailScreen";
        QTest::newRow("/settings") << "/settings" << "settingsScreen";
    }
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
        const QVariantMap args = app.currentPage()->property("routeArguments").toMap();
        QCOMPARE(args.value(QStringLiteral("task")).toMap().value(QStringLiteral("id")).toInt(), 42);
        QCOMPARE(args.value(QStringLiteral("project")).toMap().value(QStringLiteral("name")).toString(), QStringLiteral("Apollo"));

        QVERIFY(app.popRoute());
        QVERIFY(app.waitForRoute(QStringLiteral("/tasks")));
        QCOMPARE(app.currentPage()->property("routeArguments").toMap().value(QStringLiteral("id")).toInt(), 7);

        // Replacing the top keeps what is underneath; back then skips the replaced page.
        QVERIFY(app.replaceRoute(QStringLiteral("/settings")));
        QVERIFY(app.waitForRoute(QStringLiteral("/settings")));
        QVERIFY(app.popRoute());
        QVERIFY(app.waitForRoute(QStringLiteral("/projects")));
        QCOMPARE(app.depth(), 1);
    }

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
