/*
 * Keyboard navigation tests press keys into the app window with QTest and read its active focus
 * item, against a scripted HttpTestServer and a fresh AppHarness started on the projects screen
 * before every test function and data row. Helpers build project and staged-task replies with
 * enough rows to scroll, put a screen up, and press Tab until the focus returns to an item already
 * visited, which marks the end of the screen's Tab order. A control's focus ring is found as a
 * descendant named "focusRing", and its rectangle is mapped into the window or the list view to
 * show it lies wholly inside.
 */
#include <QtTest>

#include "property_wait.h"
#include "screen_scenario.h"

#include <QQuickItem>
#include <QQuickWindow>

namespace {

const QString ProjectsPath = QStringLiteral("/quorvel/api/projects");
const QString TasksPath = QStringLiteral("/quorvel/api/tasks");

// Builds a successful reply with ids 1 to count named "Project <id>"; for 2 it gives
// {"status":1,"projects":[{"id":1,"name":"Project 1"},{"id":2,"name":"Project 2"}]}, a comma going
// before every row but the first.
QByteArray projects(int count)
{
    QByteArray rows;
    for (int i = 1; i <= count; ++i)
        rows += (i > 1 ? "," : "") + QByteArray(R"({"id":)") + QByteArray::number(i) + R"(,"name":"Project )" + QByteArray::number(i) + "\"}";
    return R"({"status":1,"projects":[)" + rows + "]}";
}

// Tasks in as many stages, so the stage strip holds one chip per task and "All Tasks".
QByteArray tasksInStages(int count)
{
    // Task i has id 100+i and stage i, so 3 gives id 103, "Task 3", stage_id 3 and "Stage number
    // 3".
    QByteArray rows;
    for (int i = 1; i <= count; ++i)
        rows += (i > 1 ? "," : "") + QByteArray(R"({"id":)") + QByteArray::number(100 + i) + R"(,"name":"Task )" + QByteArray::number(i)
              + R"(","stage_id":)" + QByteArray::number(i) + R"(,"stage_name":"Stage number )" + QByteArray::number(i) + "\"}";
    return R"({"status":1,"tasks":[)" + rows + "]}";
}

// The focus ring drawn for `control` (in its background, track or itself); null when it has none.
QQuickItem *ringOf(QQuickItem *control)
{
    // findChild searches all descendants by default, so the ring may sit anywhere below the
    // control; a null control gives null.
    return control ? control->findChild<QQuickItem *>(QStringLiteral("focusRing")) : nullptr;
}

bool ringShown(QQuickItem *control)
{
    QQuickItem *ring = ringOf(control);
    return ring && ring->isVisible();
}

// Whether `item` is `ancestor` or lies inside it.
bool within(QQuickItem *item, QQuickItem *ancestor)
{
    // Climbs parentItem links to the scene root; a null item, or an ancestor not on that chain,
    // gives false.
    for (; item; item = item->parentItem())
        if (item == ancestor)
            return true;
    return false;
}

} // namespace

// Keyboard all the way: every control shows Material's focus ring when the keyboard brings the
// focus to it, and never after a click; a list is one Tab stop with the arrow keys inside.
class TestKeyboardFocus : public QObject
{
    Q_OBJECT

    std::unique_ptr<AppHarness> m_app;
    std::unique_ptr<HttpTestServer> m_server;

    QQuickItem *focused() const { return m_app->window()->activeFocusItem(); }

    void tab() { QTest::keyClick(m_app->window(), Qt::Key_Tab); }

    // Presses Tab until `target` (or something inside it) has the focus; false after a full
    // round of the screen's Tab order without reaching it.
    bool tabTo(QQuickItem *target)
    {
        QList<QQuickItem *> seen;
        // At most 60 presses; the loop ends early once the focus lands on an item seen before,
        // meaning the Tab order has cycled without entering target.
        for (int i = 0; i < 60; ++i) {
            tab();
            if (within(focused(), target))
                return true;
            if (seen.contains(focused()))
                return false;
            seen << focused();
        }
        return false;
    }

    // The stops of one full round of Tab presses, starting after the focused item.
    QList<QQuickItem *> tabRound()
    {
        // The starting item is not recorded up front, so it joins the list when Tab comes back to
        // it, and the press after that, a repeat, ends the round with each stop listed once.
        QList<QQuickItem *> stops;
        for (int i = 0; i < 60; ++i) {
            tab();
            if (stops.contains(focused()))
                break;
            stops << focused();
        }
        return stops;
    }

    bool openTasks(const QByteArray &reply)
    {
        // The reply is set before the push so the screen's first load gets it; the && chain stops
        // at the first failed step, and success needs the load to have ended.
        m_server->setReply(TasksPath, HttpTestServer::json(reply));
        return m_app->pushRoute(QStringLiteral("/tasks"), QVariantMap{{QStringLiteral("id"), 3}, {QStringLiteral("name"), QStringLiteral("Website")}})
            && m_app->waitForRoute(QStringLiteral("/tasks")) && waitForProperty(m_app->screenBackend(), "isLoading", false);
    }

    // Opens the screen a row of the tables names, with enough rows to scroll.
    bool openScreen(const QString &screen)
    {
        // init already sits on the projects screen, so this reloads it with 30 rows through
        // loadProjects instead of navigating. Other names, "" giving the root route "/", replace
        // the route without waiting for a load.
        if (screen == QLatin1String("projects")) {
            m_server->setReply(ProjectsPath, HttpTestServer::json(projects(30)));
            QMetaObject::invokeMethod(m_app->screenBackend(), "loadProjects");
            return waitForProperty(m_app->screenBackend(), "isLoading", false);
        }
        if (screen == QLatin1String("tasks"))
            return openTasks(tasksInStages(12));
        if (screen == QLatin1String("settings"))
            return m_app->pushRoute(QStringLiteral("/settings")) && m_app->waitForRoute(QStringLiteral("/settings"))
                && waitForProperty(m_app->screenBackend(), "isLoading", false);
        return m_app->replaceRoute(QLatin1Char('/') + screen) && m_app->waitForRoute(QLatin1Char('/') + screen);
    }

private slots:
    void init()
    {
        // QtTest calls init before every test function and data row, so each row gets a new app
        // and server and starts again on the projects screen.
        m_app = std::make_unique<AppHarness>();
        m_server = std::make_unique<HttpTestServer>();
        QVERIFY(startOnProjects(*m_app, *m_server));
    }
    void cleanup()
    {
        m_app.reset();
        m_server.reset();
    }

    void ringOnKeyboardFocusOnly_data()
    {
        // For the list rows the control is the view, and the ring belongs to its focused row.
        QTest::addColumn<QString>("screen");
        QTest::addColumn<QString>("control");
        QTest::newRow("URL screen button") << "" << "checkUrlButton";
        QTest::newRow("sign-in button") << "signin" << "signInButton";
        QTest::newRow("show password") << "signin" << "passwordVisibilityButton";
        QTest::newRow("projects refresh") << "projects" << "refreshButton";
        QTest::newRow("projects settings icon") << "projects" << "settingsButton";
        QTest::newRow("projects text button") << "projects" << "logoutButton";
        QTest::newRow("project row") << "projects" << "projectList";
        QTest::newRow("task row") << "tasks" << "taskList";
        QTest::newRow("stage chip") << "tasks" << "stageStrip";
        QTest::newRow("settings switch") << "settings" << "notificationsToggleSwitch";
        QTest::newRow("switch below the fold") << "settings" << "startWithSystemToggleSwitch";
        QTest::newRow("settings button") << "settings" << "refreshSettingsButton";
        QTest::newRow("back button") << "settings" << "backButton";
    }
    void ringOnKeyboardFocusOnly()
    {
        QFETCH(QString, screen);
        QFETCH(QString, control);
        QVERIFY(openScreen(screen));
        QQuickItem *target = m_app->item(control);
        QVERIFY2(target, qPrintable(control));
        QVERIFY(QTest::qWaitFor([&] { return target->isVisible() && target->width() > 0; }));
        QVERIFY2(tabTo(target), qPrintable("Tab never reaches " + control));
        // In a list, the row that took the focus draws the ring.
        QQuickItem *holder = focused();
        // Climbs from the focused item to the nearest ancestor with a ring, so in a list the
        // holder is the row, which must still lie inside the named view.
        while (holder && !ringOf(holder))
            holder = holder->parentItem();
        QVERIFY2(holder && within(holder, target), qPrintable(control + " has no focus ring"));
        QVERIFY2(ringShown(holder), qPrintable(control + ": no ring on keyboard focus"));
        // A page scrolls the focused control into view, ring and all.
        QQuickItem *ring = ringOf(holder);
        const QRectF ringBox = ring->mapRectToScene(QRectF(0, 0, ring->width(), ring->height()));
        // QTRY retries until the ring's scene rectangle fits the window's, giving a page time to
        // scroll; the message reports the box measured once before the wait.
        QTRY_VERIFY2(QRectF(QPointF(0, 0), m_app->window()->size()).contains(ring->mapRectToScene(QRectF(0, 0, ring->width(), ring->height()))),
                     qPrintable(QStringLiteral("%1's ring is out of the window at %2,%3").arg(control).arg(ringBox.x()).arg(ringBox.y())));
        // Any other visible ring in the window fails the test, so only the holder's may show.
        for (QQuickItem *ring : m_app->window()->contentItem()->findChildren<QQuickItem *>(QStringLiteral("focusRing")))
            QVERIFY2(!ring->isVisible() || ring == ringOf(holder), "a second ring is shown");

        // Shift+Tab leaves it, and the ring goes with the focus.
        QTest::keyClick(m_app->window(), Qt::Key_Backtab, Qt::ShiftModifier);
        QVERIFY(!within(focused(), holder));
        QVERIFY(!ringShown(holder));

        // A click focuses the buttons that take focus by click, without the ring.
        if (control == QLatin1String("checkUrlButton") || control == QLatin1String("signInButton")
            || control == QLatin1String("refreshButton") || control == QLatin1String("notificationsToggleSwitch")) {
            m_app->click(holder);
            QTRY_VERIFY(holder->hasActiveFocus());
            QVERIFY2(!ringShown(holder), qPrintable(control + ": ring after a click"));
        }
    }

    void listIsOneTabStop_data()
    {
        QTest::addColumn<QString>("screen");
        QTest::addColumn<QString>("list");
        QTest::newRow("projects") << "projects" << "projectList";
        QTest::newRow("tasks") << "tasks" << "taskList";
        QTest::newRow("stages") << "tasks" << "stageStrip";
    }
    void listIsOneTabStop()
    {
        QFETCH(QString, screen);
        QFETCH(QString, list);
        QVERIFY(openScreen(screen));
        QQuickItem *view = m_app->item(list);
        QVERIFY(view);
        // With at least 12 rows loaded, rows that were each a Tab stop would make a round of 12 or
        // more stops, so both checks catch rows in the Tab order; exactly one stop may lie in the
        // view.
        QTRY_VERIFY(view->property("count").toInt() >= 12);
        const QList<QQuickItem *> stops = tabRound();
        int inList = 0;
        for (QQuickItem *stop : stops)
            inList += within(stop, view) ? 1 : 0;
        QCOMPARE(inList, 1);
        QVERIFY(stops.size() < 12);
    }

    void arrowsMoveInsideTheList_data()
    {
        QTest::addColumn<QString>("screen");
        QTest::addColumn<QString>("list");
        // Keys are stored as ints and turned back into Qt::Key when pressed; the stage strip runs
        // across, so it uses Left and Right.
        QTest::addColumn<int>("back");
        QTest::addColumn<int>("forward");
        QTest::newRow("projects") << "projects" << "projectList" << int(Qt::Key_Up) << int(Qt::Key_Down);
        QTest::newRow("tasks") << "tasks" << "taskList" << int(Qt::Key_Up) << int(Qt::Key_Down);
        QTest::newRow("stages") << "tasks" << "stageStrip" << int(Qt::Key_Left) << int(Qt::Key_Right);
    }
    void arrowsMoveInsideTheList()
    {
        QFETCH(QString, screen);
        QFETCH(QString, list);
        QFETCH(int, back);
        QFETCH(int, forward);
        QVERIFY(openScreen(screen));
        QQuickItem *view = m_app->item(list);
        QTRY_VERIFY(view && view->property("count").toInt() >= 12);
        QVERIFY(tabTo(view));
        const int last = view->property("count").toInt() - 1;
        // Key, then the row that is current and focused, its ring shown and wholly in view.
        const QList<std::pair<int, int>> steps = {
            {forward, 1}, {forward, 2}, {back, 1}, {Qt::Key_End, last}, {forward, last}, {back, last - 1},
            {Qt::Key_Home, 0}, {back, 0}, {Qt::Key_PageDown, -1},
        };
        // Traced: the first forward expects row 1, so tabbing in leaves row 0 current; End goes to
        // the last row and a further forward stays there, Home goes to 0 and a further back stays
        // there, with no wrap at either end; Page Down need only pass row 1.
        for (const auto &[key, expected] : steps) {
            QTest::keyClick(m_app->window(), Qt::Key(key));
            const int current = view->property("currentIndex").toInt();
            if (expected >= 0)
                QCOMPARE(current, expected);
            else
                QVERIFY2(current > 1, "Page Down moves by more than a row");
            auto *item = view->property("currentItem").value<QQuickItem *>();
            QVERIFY(item && item->hasActiveFocus());
            QVERIFY2(ringShown(item), qPrintable(QStringLiteral("row %1 has the focus but no ring").arg(current)));
            QQuickItem *ring = ringOf(item);
            // The ring is mapped into the view's coordinates and must fit the view's own
            // rectangle, so a row scrolled partly out of the viewport fails even when it is inside
            // the window.
            const QRectF inView = ring->mapRectToItem(view, QRectF(0, 0, ring->width(), ring->height()));
            QVERIFY2(QRectF(0, 0, view->width(), view->height()).contains(inView), qPrintable(QStringLiteral("the ring of row %1 is cut off: %2,%3 %4x%5 in %6x%7").arg(current).arg(inView.x()).arg(inView.y()).arg(inView.width()).arg(inView.height()).arg(view->width()).arg(view->height())));
        }
    }

    void enterOpensTheCurrentProject()
    {
        QVERIFY(openScreen(QStringLiteral("projects")));
        QQuickItem *view = m_app->item(QStringLiteral("projectList"));
        // With the 30 rows in id order, End reaches row 29 ("Project 30") and Up row 28, "Project
        // 29", which Return opens; the empty tasks reply set beforehand gives the tasks screen
        // something to load.
        QTRY_VERIFY(view && view->property("count").toInt() == 30);
        m_server->setReply(TasksPath, HttpTestServer::json(R"({"status":1,"tasks":[]})"));
        QVERIFY(tabTo(view));
        QTest::keyClick(m_app->window(), Qt::Key_End);
        QTest::keyClick(m_app->window(), Qt::Key_Up);
        QTest::keyClick(m_app->window(), Qt::Key_Return);
        QVERIFY(m_app->waitForRoute(QStringLiteral("/tasks")));
        QCOMPARE(m_app->screenBackend()->property("projectName").toString(), QStringLiteral("Project 29"));
    }

    void spaceSelectsTheCurrentStage()
    {
        // End moves to the strip's last chip and Space selects it, filtering the twelve tasks to
        // the one in that stage; Return then acts on that same chip.
        QVERIFY(openTasks(tasksInStages(12)));
        QQuickItem *strip = m_app->item(QStringLiteral("stageStrip"));
        QVERIFY(strip);
        QVERIFY(tabTo(strip));
        QTest::keyClick(m_app->window(), Qt::Key_End);
        QTest::keyClick(m_app->window(), Qt::Key_Space);
        QTRY_COMPARE(m_app->screenBackend()->property("filteredTasks").value<QObject *>()->property("count").toInt(), 1);
        QTest::keyClick(m_app->window(), Qt::Key_Return); // a second press shows every task again
        QTRY_COMPARE(m_app->screenBackend()->property("filteredTasks").value<QObject *>()->property("count").toInt(), 12);
    }
};

// QTEST_MAIN builds a GUI application, which a QQuickWindow needs.
QTEST_MAIN(TestKeyboardFocus)
#include "tst_keyboard_focus.moc"
