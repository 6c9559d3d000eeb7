// Nothing animates where nobody can see it: the busy indicators of the projects screen, waiting for
// a list the server does not send, stop turning while the window is minimised or hidden and turn
// again when it is back (an animation in a window that is not on the screen draws nothing but still wakes the
// program every frame).
#include <QtTest>

#include "app_harness.h"
#include "http_test_server.h"

#include <QQuickItem>
#include <QQuickWindow>

namespace {

void collectIndicators(QQuickItem *item, QList<QQuickItem *> &out)
{
    if (item->inherits("QQuickBusyIndicator") && item->isVisible())
        out << item;
    for (QQuickItem *child : item->childItems())
        collectIndicators(child, out);
}

// The busy indicators on the screen, and whether any of them turns.
bool anyTurning(QQuickWindow *window)
{
    QList<QQuickItem *> indicators;
    collectIndicators(window->contentItem(), indicators);
    return std::any_of(indicators.cbegin(), indicators.cend(), [](QQuickItem *i) { return i->property("running").toBool(); });
}

} // namespace

class TestHiddenWindowIdle : public QObject
{
    Q_OBJECT

private slots:
    void indicatorsStopWhileUnseen_data()
    {
        QTest::addColumn<bool>("minimise"); // else hide
        QTest::newRow("minimised") << true;
        QTest::newRow("hidden") << false;
    }

    void indicatorsStopWhileUnseen()
    {
        QFETCH(bool, minimise);
        HttpTestServer server;
        HttpTestServer::Reply never;
        never.neverAnswer = true;
        server.setReply(QStringLiteral("/quorvel/api/settings"), HttpTestServer::json(
            R"({"status":1,"capture_mode":"active","screenshot_time_interval":10,"is_random_screenshot":false,"idle_threshold":5})"));
        server.setReply(QStringLiteral("/quorvel/api/projects"), never); // the list stays loading
        AppHarness app;
        app.setPreference(QStringLiteral("base_url"), server.baseUrl());
        app.setPreference(QStringLiteral("database_name"), QStringLiteral("demo"));
        app.setPreference(QStringLiteral("api_key"), QStringLiteral("test-key"));
        QVERIFY(app.start());
        QVERIFY(app.waitForRoute(QStringLiteral("/projects"), 10000));
        QTRY_VERIFY(anyTurning(app.window()));

        if (minimise)
            app.window()->showMinimized();
        else
            app.window()->hide();
        QTRY_VERIFY(!anyTurning(app.window()));

        app.window()->showNormal();
        QTRY_VERIFY(anyTurning(app.window()));
    }
};

QTEST_MAIN(TestHiddenWindowIdle)

#include "tst_hidden_window_idle.moc"
