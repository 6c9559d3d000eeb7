/*
 * Drives the tasks screen through its view against a scripted server. It covers route arguments of
 * the wrong shape, failed loads and answers with bad members, stage chips derived from tasks or
 * taken from the server, and whether a paused session's banner and tile keep their layout at
 * several window widths. Helpers build stage answers, find visible items in the Quick item tree,
 * and check that items sit inside a container without overlapping. Tests that need virtual time
 * switch the clock before building a fresh app, and a scope guard switches it back.
 */
#include <QtTest>

#include "property_wait.h"
#include "model_rows.h"
#include "screen_scenario.h"
#include "await_task.h"
#include "common/clock.h"
#include "services/tracking_engine.h"

#include <QScopeGuard>

namespace {
// Path of the task list request; each test scripts its answer here.
const QString TasksPath = QStringLiteral("/quorvel/api/tasks");

// One task, and `count` server stages with long names.
QByteArray oneTaskInStages(int count)
{
    // For count 2 this gives {"id":1,"name":"Stage number 1","task_count":1},{"id":2,"name":"Stage
    // number 2","task_count":1}, with a comma before every entry but the first. Only stage 1 holds
    // the single task, though every stage has task_count 1.
    QByteArray stages;
    for (int i = 1; i <= count; ++i)
        stages += QStringLiteral(R"(%1{"id":%2,"name":"Stage number %2","task_count":1})").arg(i > 1 ? "," : "").arg(i).toUtf8();
    return R"({"status":1,"tasks":[{"id":1,"name":"Only","stage_id":1}],"stages":[)" + stages + "]}";
}

QVariantMap project()
{
    // Project record used as the tasks route argument; id 3 is what the list request must name.
    return {{QStringLiteral("id"), 3}, {QStringLiteral("name"), QStringLiteral("Website")}};
}

// List delegates are in the item tree, not among QObject children: look there.
QQuickItem *shownItem(QQuickItem *root, const QString &name)
{
    if (!root)
        return nullptr;
    // A matching item that is hidden is passed over, but its children are still searched depth
    // first, and the first visible match wins.
    if (root->objectName() == name && root->isVisible())
        return root;
    for (QQuickItem *child : root->childItems())
        if (QQuickItem *found = shownItem(child, name))
            return found;
    return nullptr;
}

QRectF sceneBox(const QQuickItem *item)
{
    // Maps the item's own rectangle into scene coordinates, so items under different parents can
    // be compared.
    return item->mapRectToScene(QRectF(0, 0, item->width(), item->height()));
}

// Each shown item lies inside `container`, none overlaps another, and texts keep their width or
// at least 60 px of it (elided).
QString layoutFault(const QQuickItem *container, const QList<QQuickItem *> &items)
{
    // Half a pixel of slack on each side lets fractional positions at the container's edge still
    // count as inside.
    const QRectF outer = sceneBox(container).adjusted(-0.5, -0.5, 0.5, 0.5);
    for (qsizetype i = 0; i < items.size(); ++i) {
        const QQuickItem *a = items[i];
        // A null item has no name to report, so its index is given instead.
        if (!a)
            return QStringLiteral("item %1 missing").arg(i);
        // Hidden items are neither checked nor compared with others.
        if (!a->isVisible())
            continue;
        const QRectF box = sceneBox(a);
        if (!outer.contains(box))
            return QStringLiteral("%1 outside its container").arg(a->objectName());
        // Only items with a text property are held to a width: at least the smaller of their
        // implicit width and 60. A label wanting 200 px may be elided down to 60, while one
        // wanting 40 must get all 40.
        if (a->property("text").isValid() && box.width() < std::min<qreal>(a->implicitWidth(), 60))
            return QStringLiteral("%1 squeezed to %2 px").arg(a->objectName()).arg(box.width());
        // Each pair is compared once, j after i, and the first overlap found is returned.
        for (qsizetype j = i + 1; j < items.size(); ++j)
            if (items[j] && items[j]->isVisible() && box.intersects(sceneBox(items[j])))
                return QStringLiteral("%1 overlaps %2").arg(a->objectName(), items[j]->objectName());
    }
    // An empty string means no fault was found.
    return {};
}

QStringList labels(const QVariantList &chips)
{
    // A chip that is not a map yields an empty label, so the list keeps the chips' length.
    QStringList out;
    for (const QVariant &chip : chips)
        out << chip.toMap().value(QStringLiteral("label")).toString();
    return out;
}
} // namespace

// The tasks screen driven through its view against a scripted server.
class TestTasksScreen : public QObject
{
    Q_OBJECT

    std::unique_ptr<AppHarness> m_app;
    std::unique_ptr<HttpTestServer> m_server;

    QObject *screen() const { return m_app->screenBackend(); }

    bool open(const QVariant &argument)
    {
        // Each step must succeed in turn: the route is pushed, shown, and the screen finishes
        // loading.
        return m_app->pushRoute(QStringLiteral("/tasks"), argument) && m_app->waitForRoute(QStringLiteral("/tasks"))
            && waitForProperty(screen(), "isLoading", false);
    }

private slots:
    void init()
    {
        m_app = std::make_unique<AppHarness>();
        m_server = std::make_unique<HttpTestServer>();
        // Runs before every test function and data row, so each starts on the projects screen with
        // its own server.
        QVERIFY(startOnProjects(*m_app, *m_server));
    }
    void cleanup()
    {
        m_app.reset();
        m_server.reset();
    }

    void routeArgumentOfTheWrongShape_data()
    {
        QTest::addColumn<QVariant>("argument");
        QTest::newRow("none") << QVariant();
        QTest::newRow("text") << QVariant(QStringLiteral("project"));
        QTest::newRow("list") << QVariant(QVariantList{1, 2});
    }
    void routeArgumentOfTheWrongShape()
    {
        QFETCH(QVariant, argument);
        QVERIFY(open(argument));
        QVERIFY(waitVisible(*m_app, QStringLiteral("errorView")));
        QCOMPARE(textOf(*m_app, QStringLiteral("errorViewMessage")), QStringLiteral("No project selected"));
        // Requests are counted before Retry. The 100 ms wait gives any request time to arrive, and
        // the count must stay the same.
        const int before = m_server->requests().size();
        m_app->click(m_app->item(QStringLiteral("errorViewAction"))); // Retry does nothing
        QTest::qWait(100);
        QCOMPARE(m_server->requests().size(), before);
    }

    void loadFailures_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("route");
        QTest::newRow("refused without message") << 200 << QByteArray(R"({"status":0})") << "Failed to load tasks" << "/tasks";
        // A 401 leaves the tasks screen for sign-in, so for this row only the route is checked.
        QTest::newRow("expired key") << 401 << QByteArray("{}") << "Authentication expired. Please login again." << "/signin";
    }
    void loadFailures()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(QString, message);
        QFETCH(QString, route);
        m_server->setReply(TasksPath, HttpTestServer::json(body, status));
        m_app->pushRoute(QStringLiteral("/tasks"), project());
        QVERIFY(m_app->waitForRoute(route));
        // The error view and its message are compared only when the row stays on the tasks route.
        if (route == QStringLiteral("/tasks")) {
            QVERIFY(waitVisible(*m_app, QStringLiteral("errorView")));
            QCOMPARE(textOf(*m_app, QStringLiteral("errorViewMessage")), message);
        }
    }

    void derivedStagesAndChips()
    {
        // No stages array is given, so chips come from the tasks themselves, Review before Design
        // in the tasks' order. The two Design tasks have different stage ids, 4 and 7.
        m_server->setReply(TasksPath, HttpTestServer::json(R"({"status":1,"hours_today":0.5,"tasks":[
            {"id":1,"name":"Fix review comments","stage_id":5,"stage_name":"Review"},
            {"id":2,"name":"Design hero","stage_id":4,"stage_name":"Design"},
            {"id":3,"name":"Design footer","stage_id":7,"stage_name":"Design"}]})"));
        QVERIFY(open(project()));
        QCOMPARE(m_server->requests().last().body, QByteArray(R"({"project_id":3})"));
        // The server's order, which no sort by name or id gives.
        QStringList names;
        for (const QVariantMap &row : modelRows(screen(), "filteredTasks"))
            names << row.value("name").toString();
        QCOMPARE(names, (QStringList{"Fix review comments", "Design hero", "Design footer"}));
        // All Tasks counts all three tasks. The Design chip counts only stage id 4, so it shows 1
        // and not 2.
        QCOMPARE(labels(screen()->property("stageChips").toList()),
                 (QStringList{"All Tasks (3)", "Review (1)", "Design (1)"}));
        // With derived stages no swipe hint shows; with server stages, in the next test, it does.
        QVERIFY(!visible(*m_app, QStringLiteral("swipeHint")));
        // hours_today 0.5 is shown as 30m.
        QCOMPARE(screen()->property("todayText").toString(), QStringLiteral("30m"));

        // The Design chip selects stage id 4: the task of stage 7 is hidden.
        QMetaObject::invokeMethod(screen(), "selectChip", Q_ARG(int, 2));
        // Chip index 2 is Design, with All Tasks at index 0.
        QTRY_COMPARE(modelRows(screen(), "filteredTasks").size(), 1);
        QCOMPARE(modelRows(screen(), "filteredTasks").constFirst().value("name").toString(),
                 QStringLiteral("Design hero"));
        // Choosing the selected chip again shows all tasks.
        QMetaObject::invokeMethod(screen(), "selectChip", Q_ARG(int, 2));
        QTRY_COMPARE(modelRows(screen(), "filteredTasks").size(), 3);

        // The empty view's text follows the search.
        m_app->typeInto(m_app->item(QStringLiteral("searchField")), QStringLiteral("zzz"));
        // A search matching nothing gives the empty view its search message, unlike a stage with
        // no tasks and no search.
        QVERIFY(waitVisible(*m_app, QStringLiteral("emptyView")));
        QCOMPARE(textOf(*m_app, QStringLiteral("emptyViewMessage")), QStringLiteral("Try adjusting your search or filters"));
    }

    void serverStagesKeepTheirOrderAndHint()
    {
        // Server stages keep their given order, Zeta before Alpha. A missing task_count shows as
        // 0, and a missing name as Unknown.
        m_server->setReply(TasksPath, HttpTestServer::json(R"({"status":1,"tasks":[{"id":1,"name":"A","stage_id":9}],
            "stages":[{"id":9,"name":"Zeta","task_count":1},{"id":2,"name":"Alpha"},{"id":3},{"id":4,"name":"Four","task_count":0}]})"));
        QVERIFY(open(project()));
        QCOMPARE(labels(screen()->property("stageChips").toList()),
                 (QStringList{"All Tasks (1)", "Zeta (1)", "Alpha (0)", "Unknown (0)", "Four (0)"}));
        QVERIFY(waitVisible(*m_app, QStringLiteral("swipeHint")));
        // A stage that no task is in, and no search: "No tasks available for this project".
        QMetaObject::invokeMethod(screen(), "selectChip", Q_ARG(int, 4));
        // Index 4 is Four, a stage with no tasks, with the search left empty.
        QVERIFY(waitVisible(*m_app, QStringLiteral("emptyView")));
        QCOMPARE(textOf(*m_app, QStringLiteral("emptyViewMessage")), QStringLiteral("No tasks available for this project"));
    }

    void thousandsOfTasksWithBadMembers()
    {
        QByteArray tasks;
        // 3000 tasks whose hours and stage ids are numeric strings, and whose stage_name is null
        // on odd ids.
        for (int i = 0; i < 3000; ++i)
            tasks += (i ? "," : "") + QStringLiteral(R"({"id":%1,"name":"Task %1","hours_today":"%2","stage_id":"%3","stage_name":%4})")
                                          .arg(i).arg(i % 3).arg(i % 7).arg(i % 2 ? QStringLiteral("null") : QStringLiteral("\"S\""))
                                          .toUtf8();
        // hours_this_week is not a number, and three bad entries follow. The expected 3001 rows
        // leave out the null and the string, and keep the record whose name is an object.
        m_server->setReply(TasksPath, HttpTestServer::json(R"({"status":1,"hours_this_week":"bad","tasks":[)" + tasks
                                                           + R"(,null,"x",{"name":{"a":1}}]})"));
        QVERIFY(open(project()));
        QCOMPARE(modelRows(screen(), "filteredTasks").size(), 3001);
        // The unreadable weekly total shows as 0m.
        QCOMPARE(screen()->property("weekText").toString(), QStringLiteral("0m"));
        QVERIFY(waitVisible(*m_app, QStringLiteral("taskList")));
    }

    // A paused session in windows from phone width up: the banner's texts, clock, Resume and Stop
    // and the paused task's badge each keep their own room inside the banner and the tile.
    void pausedSessionFitsEveryWidth_data()
    {
        QTest::addColumn<int>("width");
        // Widths run from a phone up to a wide desktop window.
        for (int width : {360, 460, 620, 1280})
            QTest::newRow(qPrintable(QStringLiteral("%1 px").arg(width))) << width;
    }
    void pausedSessionFitsEveryWidth()
    {
        QFETCH(int, width);
        // The app is rebuilt only after virtual time is on, so the new harness runs in it. The
        // guard restores real time when the test ends.
        m_app.reset();
        Clock::useVirtualTime(QDateTime(QDate::currentDate(), QTime(9, 0)));
        const auto realTime = qScopeGuard([] { Clock::useRealTime(); });
        m_app = std::make_unique<AppHarness>();
        m_app->setPreference(QStringLiteral("notifications_enabled"), false);
        QVERIFY(startOnProjects(*m_app, *m_server));
        // The settings answer sets the idle threshold, which the 90 s advance below passes, so the
        // engine pauses the session for lack of input.
        m_server->setReply(QStringLiteral("/quorvel/api/settings"),
                           HttpTestServer::json(R"({"status":1,"screenshot_time_interval":5,"idle_threshold":1})"));
        m_server->setReply(TasksPath, HttpTestServer::json(R"({"status":1,"tasks":[
            {"id":1,"name":"Design the landing page","stage_id":5,"stage_name":"Review"},
            {"id":2,"name":"Write release notes","stage_id":5,"stage_name":"Review"}]})"));
        m_app->window()->resize(width, 720);
        TrackingEngine *engine = TrackingEngine::instance();
        // The session is started for task 1 of project 3 before the list opens, so the list shows
        // it paused.
        QVERIFY(awaitTask(engine->startTimer(1, 3, QStringLiteral("Website"), QStringLiteral("Design the landing page"))));
        // Declared after the real-time guard, this guard runs first, so the session stops while
        // virtual time still holds.
        const auto stop = qScopeGuard([engine] { awaitTask(engine->stopTimer()); });
        Clock::advance(std::chrono::seconds(90)); // no input for the threshold
        QVERIFY(engine->isTimerPaused());
        QVERIFY(open(project()));

        QQuickItem *banner = m_app->item(QStringLiteral("indicatorTask"));
        // The banner is the nearest ancestor of its task label that has a timerState property.
        while (banner && !banner->property("timerState").isValid())
            banner = banner->parentItem();
        QVERIFY(banner);
        QTRY_VERIFY(m_app->item(QStringLiteral("indicatorResume"))->isVisible());
        // Gives layout a moment after Resume shows, before any boxes are measured.
        QTest::qWait(50); // laid out
        const QString bannerFault = layoutFault(banner, {m_app->item(QStringLiteral("indicatorPaused")), m_app->item(QStringLiteral("indicatorTask")),
                                                         m_app->item(QStringLiteral("indicatorClock")), m_app->item(QStringLiteral("indicatorResume")),
                                                         m_app->item(QStringLiteral("indicatorStop"))});
        QVERIFY2(bannerFault.isEmpty(), qPrintable(QStringLiteral("banner: ") + bannerFault));

        QQuickItem *page = m_app->item(QStringLiteral("taskList"));
        const auto inList = [&](const char *name) { return shownItem(page, QLatin1String(name)); };
        QQuickItem *tile = inList("badgeStop");
        // Likewise, the tile is the nearest ancestor of the stop badge that has an accents
        // property.
        while (tile && !tile->property("accents").isValid())
            tile = tile->parentItem();
        QVERIFY(tile);
        QQuickItem *name = nullptr;
        // The tile's name label is found by its text, then given an object name so a fault message
        // can name it.
        for (QQuickItem *child : tile->findChildren<QQuickItem *>())
            if (child->property("text").toString() == QLatin1String("Design the landing page"))
                name = child;
        QVERIFY(name);
        name->setObjectName(QStringLiteral("tileName"));
        const QString tileFault = layoutFault(tile, {name, inList("badgeClock"), inList("badgeResume"), inList("badgeStop")});
        QVERIFY2(tileFault.isEmpty(), qPrintable(QStringLiteral("tile: ") + tileFault));
        // Wide, the badge also says since when; narrower, that it is paused; on a phone, its clock.
        const QString badgeText = inList("badgeClock")->property("text").toString();
        // At 1280 px the badge ends with the pause time, and at 620 px and above it says Paused
        // (idle). At 360 and 460 px it holds neither phrase.
        QCOMPARE(badgeText.endsWith(QStringLiteral("Paused (idle) since ") + engine->pausedSinceText()), width >= 1280);
        QCOMPARE(badgeText.contains(QStringLiteral("Paused (idle)")), width >= 620);
    }

    void tileOpensTaskDetailWithBothRecords()
    {
        m_server->setReply(TasksPath, HttpTestServer::json(R"({"status":1,"tasks":[{"id":41,"name":"Write docs"}]})"));
        m_server->setReply(QStringLiteral("/quorvel/api/task_details"), HttpTestServer::json(R"({"status":1,"data":{}})"));
        QVERIFY(open(project()));
        QQuickItem *list = m_app->item(QStringLiteral("taskList"));
        QTRY_VERIFY(list && list->property("count").toInt() == 1);
        // Space on the focused list opens its single tile. The detail screen then shows the task
        // from the tile and the project from the list's route argument.
        QMetaObject::invokeMethod(list, "forceActiveFocus");
        QTest::keyClick(m_app->window(), Qt::Key_Space);
        QVERIFY(m_app->waitForRoute(QStringLiteral("/task-detail")));
        QTRY_COMPARE(screen()->property("taskName").toString(), QStringLiteral("Write docs"));
        QCOMPARE(screen()->property("projectName").toString(), QStringLiteral("Website"));
    }

    // A chip half beyond the strip's edge, clicked where it shows, is chosen and scrolled wholly
    // into view, though its check mark makes it wider.
    void chosenChipComesIntoView()
    {
        m_server->setReply(TasksPath, HttpTestServer::json(oneTaskInStages(5)));
        // At 360 px the five long-named chips are expected to run past the strip, so one lies
        // across its right edge.
        m_app->window()->resize(360, 720);
        QVERIFY(open(project()));
        QQuickItem *strip = m_app->item(QStringLiteral("stageStrip"));
        QVERIFY(strip);
        const auto box = [](QQuickItem *item) { return item->mapRectToScene(QRectF(0, 0, item->width(), item->height())); };
        QQuickItem *edge = nullptr;
        // Retried until layout settles. The wanted chip starts more than 20 px inside the strip's
        // right edge and ends beyond it.
        QTRY_VERIFY((edge = [&]() -> QQuickItem * {
            for (int i = 1; i <= 5; ++i) {
                QQuickItem *chip = shownItem(strip, QStringLiteral("stageChip%1").arg(i));
                if (chip && box(chip).left() < box(strip).right() - 20 && box(chip).right() > box(strip).right())
                    return chip;
            }
            return nullptr;
        }()));
        const QString name = edge->objectName();
        const QString label = edge->property("text").toString();
        // Clicking 10 px inside the strip's right edge hits that chip, since its left side lies
        // more than 20 px inside.
        QTest::mouseClick(m_app->window(), Qt::LeftButton, Qt::NoModifier,
                          QPointF(box(strip).right() - 10, box(edge).center().y()).toPoint());
        // The chip is looked up by name again on every try instead of being held by pointer.
        QTRY_VERIFY2(shownItem(strip, name) && shownItem(strip, name)->property("selected").toBool(), qPrintable(label + " not chosen"));
        QTRY_VERIFY2(box(strip).contains(box(shownItem(strip, name))),
                     qPrintable(QStringLiteral("%1 ends at %2 of %3").arg(label).arg(box(shownItem(strip, name)).right()).arg(box(strip).right())));
    }

    // Chips that do not fit: a scroll bar shows under them, and both dragging its handle and
    // dragging the chips with the pointer scroll the strip. In a wide window there is no bar.
    void stagesThatDoNotFitScroll()
    {
        // Ten long stages at 480 px overflow the strip. A bar size below 0.5 means less than half
        // of the chips show at once.
        m_server->setReply(TasksPath, HttpTestServer::json(oneTaskInStages(10)));
        m_app->window()->resize(480, 720);
        QVERIFY(open(project()));
        QQuickItem *strip = m_app->item(QStringLiteral("stageStrip"));
        QQuickItem *bar = m_app->item(QStringLiteral("stageScrollBar"));
        QVERIFY(strip && bar);
        QTRY_VERIFY(bar->isVisible() && bar->height() > 0 && bar->property("size").toReal() < 0.5);
        // At rest the strip is scrolled to its start, where contentX equals minus the left margin.
        QCOMPARE(strip->property("contentX").toReal(), -strip->property("leftMargin").toReal());
        // The bar lies under the chips, not over them.
        const QRectF barBox = bar->mapRectToItem(strip, QRectF(0, 0, bar->width(), bar->height()));
        auto *chip = strip->property("currentItem").value<QQuickItem *>();
        QVERIFY(chip);
        // In strip coordinates the bar starts no higher than a chip's height, so it lies below the
        // chips.
        QVERIFY(barBox.top() >= chip->height());

        // Presses, moves in ten equal steps with 10 ms pauses, then releases, so the views receive
        // a gradual motion instead of one jump.
        auto drag = [&](QQuickItem *on, QPointF from, QPointF to) {
            QWindow *window = m_app->window();
            const QPoint start = on->mapToScene(from).toPoint();
            const QPoint end = on->mapToScene(to).toPoint();
            QTest::mousePress(window, Qt::LeftButton, Qt::NoModifier, start);
            for (int step = 1; step <= 10; ++step) {
                QTest::mouseMove(window, start + (end - start) * step / 10);
                QTest::qWait(10);
            }
            QTest::mouseRelease(window, Qt::LeftButton, Qt::NoModifier, end);
        };
        // The handle, from the bar's left end to its middle.
        drag(bar, QPointF(10, bar->height() / 2), QPointF(bar->width() / 2, bar->height() / 2));
        QTRY_VERIFY(strip->property("contentX").toReal() > strip->width() / 2);
        const qreal scrolled = strip->property("contentX").toReal();
        // The chips themselves, pulled to the right: back towards the start.
        drag(strip, QPointF(40, 20), QPointF(strip->width() - 40, 20));
        QTRY_VERIFY(strip->property("contentX").toReal() < scrolled - 100);

        // Chips that fit (a wide window keeps the strip to the content's readable width): no bar.
        const qreal withBar = strip->height();
        // Three stages are reloaded and the window widened to 4000 px. The strip then stops
        // overflowing, its bar is always off, and the strip loses the bar's height.
        m_server->setReply(TasksPath, HttpTestServer::json(oneTaskInStages(3)));
        QMetaObject::invokeMethod(screen(), "loadTasks");
        m_app->window()->resize(4000, 720);
        QTRY_VERIFY(!strip->property("overflows").toBool());
        QCOMPARE(bar->property("policy").toInt(), 1); // ScrollBar.AlwaysOff
        QVERIFY(strip->height() < withBar);
    }
};

QTEST_MAIN(TestTasksScreen)
#include "tst_tasks_screen.moc"
