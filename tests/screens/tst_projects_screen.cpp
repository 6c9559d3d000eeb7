/*
 * Projects-screen tests start a fresh app, signed in against a fresh scripted server, script the
 * projects reply and open the screen through the harness. They check which of the list, empty and
 * error views shows, the widths of cards and rows across window sizes, the rows filteredProjects
 * exposes for malformed replies, search, opening a project by keyboard, and the logout and exit
 * dialogs. Checks that follow a load or navigation wait with waitForProperty, waitForRoute or
 * QTRY, because these finish after the triggering call returns.
 */
#include <QtTest>

#include "property_wait.h"
#include "model_rows.h"
#include "screen_scenario.h"

#include <QQuickWindow>

namespace {
const QString ProjectsPath = QStringLiteral("/quorvel/api/projects");
const QString LogoutPath = QStringLiteral("/quorvel/api/logout");
} // namespace

// The projects screen driven through its view against a scripted server.
class TestProjectsScreen : public QObject
{
    Q_OBJECT

    std::unique_ptr<AppHarness> m_app;
    std::unique_ptr<HttpTestServer> m_server;

    QObject *screen() const { return m_app->screenBackend(); }

    // The reply is set before start so the screen's first load reads it; && stops at the first
    // failed step, and success needs the load to have ended.
    bool open(const HttpTestServer::Reply &reply)
    {
        m_server->setReply(ProjectsPath, reply);
        return m_app->start() && m_app->waitForRoute(QStringLiteral("/projects"))
            && waitForProperty(screen(), "isLoading", false);
    }

private slots:
    void init()
    {
        m_app = std::make_unique<AppHarness>();
        m_server = std::make_unique<HttpTestServer>();
        // signIn runs before every test function and data row, so each starts with a stored
        // api_key that the logout and expiry tests see removed.
        signIn(*m_app, *m_server);
    }
    void cleanup()
    {
        m_app.reset();
        m_server.reset();
    }

    void loadOutcomes_data()
    {
        // Worked outcomes: status 0 shows the server's message in the error view, or "Failed to
        // load projects" without one; HTTP 500 puts its code into "Failed to get projects: 500"; a
        // projects member that is not a list reads as no projects.
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("view"); // projectList, emptyView or errorView
        QTest::addColumn<QString>("message");
        QTest::newRow("list") << 200 << QByteArray(R"({"status":1,"projects":[{"id":1,"name":"Design"}]})") << "projectList" << "";
        QTest::newRow("empty") << 200 << QByteArray(R"({"status":1,"projects":[]})") << "emptyView"
                               << "You don't have any projects assigned yet";
        QTest::newRow("projects not a list") << 200 << QByteArray(R"({"status":1,"projects":7})") << "emptyView"
                                             << "You don't have any projects assigned yet";
        QTest::newRow("refused") << 200 << QByteArray(R"({"status":0,"message":"No access"})") << "errorView" << "No access";
        QTest::newRow("refused, no message") << 200 << QByteArray(R"({"status":0})") << "errorView" << "Failed to load projects";
        QTest::newRow("server error") << 500 << QByteArray("oops") << "errorView" << "Failed to get projects: 500";
    }
    void loadOutcomes()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(QString, view);
        QFETCH(QString, message);
        QVERIFY(open(HttpTestServer::json(body, status)));
        QVERIFY(waitVisible(*m_app, view));
        // Only the empty and error views are checked for a message, read from the item named after
        // the view plus "Message".
        if (view != QStringLiteral("projectList"))
            QCOMPARE(textOf(*m_app, view + QStringLiteral("Message")), message);
        // The search row and header only when there are projects.
        QCOMPARE(visible(*m_app, QStringLiteral("listHeader")), view == QStringLiteral("projectList"));
    }

    // The three hours cards show their whole figures from a phone-sized window to a wide one.
    void summaryFiguresWholeAtEveryWidth_data()
    {
        QTest::addColumn<int>("width");
        QTest::newRow("phone") << 360;
        QTest::newRow("laptop") << 1280;
        QTest::newRow("4K at scale 2") << 1920;
    }
    void summaryFiguresWholeAtEveryWidth()
    {
        QFETCH(int, width);
        QVERIFY(open(HttpTestServer::json(
            R"({"status":1,"total_monthly_hours":1234.5,"projects":[{"id":1,"name":"Design","hours_today":8.25,"hours_this_week":53.15}]})")));
        // The resize follows the load, and QTRY below gives the layout time to settle at the new
        // width.
        m_app->window()->resize(width, 740);
        for (const QString card : {QStringLiteral("todayCardValue"), QStringLiteral("weekCardValue"), QStringLiteral("monthCardValue")}) {
            QQuickItem *figure = m_app->item(card);
            QVERIFY2(figure, qPrintable(card));
            // On failure the message shows the text, whether it is in view and truncated, and its
            // width against contentWidth, so a cut figure shows by how much.
            const auto describe = [&] {
                return QStringLiteral("%1 \"%2\": in view %3, cut %4, width %5 of %6").arg(card, figure->property("text").toString())
                    .arg(m_app->isInView(figure)).arg(figure->property("truncated").toBool()).arg(figure->width())
                    .arg(figure->property("contentWidth").toReal());
            };
            QTRY_VERIFY2(m_app->isInView(figure) && !figure->property("truncated").toBool(), qPrintable(describe()));
        }
        QCOMPARE(textOf(*m_app, QStringLiteral("monthCardValue")), QStringLiteral("1234h 30m"));
    }

    // In a wide window the cards, the search and the rows keep to a readable width, centred;
    // a phone-sized one gives them all but a 16 px margin.
    void contentKeepsAReadableWidth_data()
    {
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("expected"); // of the rows
        // Worked widths: 360 less two 16 px margins is 328; 1280 and wider cap at 1200 and centre
        // it, so at 3840 the row starts at (3840 - 1200) / 2 = 1320, and at 360 at 16.
        QTest::newRow("phone") << 360 << 328;
        QTest::newRow("laptop") << 1280 << 1200;
        QTest::newRow("4K at scale 2") << 1920 << 1200;
        QTest::newRow("4K") << 3840 << 1200;
    }
    void contentKeepsAReadableWidth()
    {
        QFETCH(int, width);
        QFETCH(int, expected);
        QVERIFY(open(HttpTestServer::json(R"({"status":1,"projects":[{"id":1,"name":"Design","hours_today":1,"hours_this_week":2}]})")));
        m_app->window()->resize(width, 740);
        QQuickItem *list = m_app->item(QStringLiteral("projectList"));
        QVERIFY(list);
        // The row measured is the list's currentItem, so measuring waits until one exists.
        QTRY_VERIFY(list->property("currentItem").value<QQuickItem *>());
        auto *row = list->property("currentItem").value<QQuickItem *>();
        QQuickItem *search = m_app->item(QStringLiteral("searchField"));
        QQuickItem *month = m_app->item(QStringLiteral("monthCard"));
        QVERIFY(search && month);
        // Maps an item's own rectangle into scene coordinates so items under different parents
        // compare.
        const auto box = [](QQuickItem *item) { return item->mapRectToScene(QRectF(0, 0, item->width(), item->height())); };
        QTRY_COMPARE(qRound(box(row).width()), expected);
        QCOMPARE(qRound(box(row).left()), (width - expected) / 2);
        // The cards and the search row span what the rows span.
        QCOMPARE(qRound(box(month).right()), qRound(box(row).right()));
        QVERIFY2(box(search).left() >= box(row).left() && box(search).right() <= box(row).right(),
                 qPrintable(QStringLiteral("search from %1 to %2").arg(box(search).left()).arg(box(search).right())));
    }

    void expiredKeyGoesToSignIn()
    {
        // A 401 on the projects load must end on the sign-in route within 10 s with the stored
        // api_key gone.
        m_server->setReply(ProjectsPath, HttpTestServer::json(R"({"detail":"expired"})", 401));
        QVERIFY(m_app->start());
        QVERIFY(m_app->waitForRoute(QStringLiteral("/signin"), 10000));
        QVERIFY(!m_app->storedPreference(QStringLiteral("api_key")).isValid());
    }

    // Bad members never crash: names of the wrong type, huge and right-to-left names, hours as text.
    void badMembersShowSafely()
    {
        // The body mixes bad members: a numeric name and text hours in the first project, nulls
        // and a list in the second, a 10000-character name in the third, bare null and 7 entries,
        // and a right-to-left name in the last.
        const QString longName = QStringLiteral("x").repeated(10000);
        const QByteArray body = QByteArray(R"({"status":1,"total_monthly_hours":"12.5","projects":[)")
            + R"({"id":"1","name":42,"hours_today":"1.5"},{"id":2,"name":null,"hours_today":null,"hours_this_week":[1]},)"
            + QStringLiteral("{\"id\":3,\"name\":\"%1\"},null,7,").arg(longName).toUtf8()
            + R"({"id":4,"name":"\u05e4\u05e8\u05d5\u05d9\u05e7\u05d8 \u05d7\u05d3\u05e9 \ud83d\ude80"}]})";
        QVERIFY(open(HttpTestServer::json(body)));
        const QList<QVariantMap> rows = modelRows(screen(), "filteredProjects");
        // Four rows remain, so the null and 7 entries are dropped; name 42 reads as "42", hours
        // "1.5" as "1.5h", a null name as "Unnamed Project" with initials "UP", and week hours
        // given as a list as "0m".
        QCOMPARE(rows.size(), 4);
        QCOMPARE(rows.at(0).value("name").toString(), QStringLiteral("42"));
        QCOMPARE(rows.at(0).value("today").toString(), QStringLiteral("1.5h"));
        QCOMPARE(rows.at(1).value("name").toString(), QStringLiteral("Unnamed Project"));
        QCOMPARE(rows.at(1).value("initials").toString(), QStringLiteral("UP"));
        QCOMPARE(rows.at(1).value("week").toString(), QStringLiteral("0m"));
        QCOMPARE(rows.at(3).value("initials").toString(), QString::fromUtf8("\xD7\xA4\xD7\x97"));
        // todayText is "1h 30m", the 1.5 of the one usable today figure, and monthText reads the
        // text "12.5" as 12.5 hours, "12h 30m".
        QCOMPARE(screen()->property("todayText").toString(), QStringLiteral("1h 30m"));
        QCOMPARE(screen()->property("monthText").toString(), QStringLiteral("12h 30m"));
    }

    void searchFiltersByName()
    {
        QVERIFY(open(HttpTestServer::json(R"({"status":1,"projects":[{"id":1,"name":"web design"},{"id":2,"name":"Backend"}]})")));
        QVERIFY(waitVisible(*m_app, QStringLiteral("searchField")));
        // "DES" matches "web design" regardless of case, leaving one row; the added space makes
        // "DES ", found in neither name, so the empty view shows its search title while the field
        // stays.
        m_app->typeInto(m_app->item(QStringLiteral("searchField")), QStringLiteral("DES"));
        QCOMPARE(modelRows(screen(), "filteredProjects").size(), 1);
        m_app->pressKey(Qt::Key_Space); // a trailing space takes part in the match
        QTRY_VERIFY(visible(*m_app, QStringLiteral("emptyView")));
        QCOMPARE(textOf(*m_app, QStringLiteral("emptyViewTitle")), QStringLiteral("No projects found"));
        QVERIFY(visible(*m_app, QStringLiteral("searchField"))); // still there to correct the search
    }

    void tileOpensTasksWithKeyboard()
    {
        m_server->setReply(QStringLiteral("/quorvel/api/tasks"), HttpTestServer::json(R"({"status":1,"tasks":[]})"));
        QVERIFY(open(HttpTestServer::json(R"({"status":1,"projects":[{"id":9,"name":"Alpha"},{"id":10,"name":"Beta"}]})")));
        QQuickItem *list = m_app->item(QStringLiteral("projectList"));
        QVERIFY(list);
        QTRY_VERIFY(list->property("count").toInt() == 2);
        QMetaObject::invokeMethod(list, "forceActiveFocus");
        // Down moves from row 0 to row 1, "Beta" with id 10, whose delegate must hold the active
        // focus before Return opens it.
        QTest::keyClick(m_app->window(), Qt::Key_Down);
        QQuickItem *current = list->property("currentItem").value<QQuickItem *>();
        QVERIFY(current && current->hasActiveFocus());
        QTest::keyClick(m_app->window(), Qt::Key_Return);
        QVERIFY(m_app->waitForRoute(QStringLiteral("/tasks")));
        QCOMPARE(m_app->screenBackend()->property("projectName").toString(), QStringLiteral("Beta"));
        // Once three requests have arrived, the last must carry the chosen id 10 as its JSON body;
        // popRoute then returns to projects.
        QVERIFY(m_server->waitForRequests(3));
        QCOMPARE(m_server->requests().last().body, QByteArray(R"({"project_id":10})"));
        m_app->popRoute();
        QVERIFY(m_app->waitForRoute(QStringLiteral("/projects")));
    }

    void logoutDialog_data()
    {
        QTest::addColumn<QString>("answer"); // "escape", "click" on the confirming button, "enter"
        QTest::addColumn<bool>("confirm");
        QTest::newRow("escape changes nothing") << "escape" << false;
        QTest::newRow("logout ends on sign-in with nothing under it") << "click" << true;
        QTest::newRow("enter confirms") << "enter" << true;
    }
    void logoutDialog()
    {
        QFETCH(QString, answer);
        QFETCH(bool, confirm);
        m_server->setReply(LogoutPath, HttpTestServer::json(R"({"status":1})"));
        QVERIFY(open(HttpTestServer::json(R"({"status":1,"projects":[]})")));
        m_app->click(m_app->item(QStringLiteral("logoutButton")));
        // The dialog is found by objectName under the projects screen item and answered only once
        // its opened property is true.
        QObject *dialog = m_app->item(QStringLiteral("projectsScreen"))->findChild<QObject *>(QStringLiteral("logoutDialog"));
        QVERIFY(dialog);
        QVERIFY(waitForProperty(dialog, "opened", true));
        if (answer == QLatin1String("click"))
            m_app->click(dialog->findChild<QQuickItem *>(QStringLiteral("dialogConfirm")));
        else
            QTest::keyClick(m_app->window(), answer == QLatin1String("enter") ? Qt::Key_Return : Qt::Key_Escape);
        // Cancel path: after the dialog hides, 100 ms pass so a late route change would show, and
        // route and stored api_key must be unchanged.
        if (!confirm) {
            QVERIFY(waitForProperty(dialog, "visible", false));
            QTest::qWait(100);
            QCOMPARE(m_app->currentRoute(), QStringLiteral("/projects"));
            QVERIFY(m_app->storedPreference(QStringLiteral("api_key")).isValid());
            return;
        }
        // Confirm path: sign-in must be the only page on the stack, so popRoute fails, and the
        // api_key must be gone.
        QVERIFY(m_app->waitForRoute(QStringLiteral("/signin")));
        QCOMPARE(m_app->depth(), 1);
        QVERIFY(!m_app->popRoute());
        QVERIFY(!m_app->storedPreference(QStringLiteral("api_key")).isValid());
    }

    void exitAsksThenEnds()
    {
        QVERIFY(open(HttpTestServer::json(R"({"status":1,"projects":[]})")));
        // The spy counts exitApplication emissions: Escape must close the dialog without one, and
        // confirming must give exactly one.
        QSignalSpy exits(screen(), SIGNAL(exitApplication()));
        m_app->click(m_app->item(QStringLiteral("exitButton")));
        QObject *dialog = m_app->item(QStringLiteral("projectsScreen"))->findChild<QObject *>(QStringLiteral("exitDialog"));
        QVERIFY(waitForProperty(dialog, "opened", true));
        QTest::keyClick(m_app->window(), Qt::Key_Escape);
        QVERIFY(waitForProperty(dialog, "visible", false));
        QCOMPARE(exits.size(), 0);
        m_app->click(m_app->item(QStringLiteral("exitButton")));
        QVERIFY(waitForProperty(dialog, "opened", true));
        m_app->click(dialog->findChild<QQuickItem *>(QStringLiteral("dialogConfirm")));
        // Checking the count first covers an emission during the click; otherwise wait() waits for
        // the signal.
        QVERIFY(exits.size() == 1 || exits.wait());
        QCOMPARE(exits.size(), 1);
    }
};

QTEST_MAIN(TestProjectsScreen)
#include "tst_projects_screen.moc"
