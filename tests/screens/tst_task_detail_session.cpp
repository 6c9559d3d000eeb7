// The task detail screen of the running session when the server is gone: it opens from the
// engine's own state, the details area says it could not load them with Retry, and the clock,
// Resume and Stop of a paused session work. The description typed before Start is kept with the
// task on this machine and shown again when the task is reopened.
#include <QScopeGuard>
#include <QtTest>

#include "await_task.h"
#include "common/clock.h"
#include "platform/login_session_watch.h"
#include "property_wait.h"
#include "recording_programs.h"
#include "screen_scenario.h"
#include "services/tracking_engine.h"

namespace {

QVariantMap taskArgument()
{
    return {{QStringLiteral("task"), QVariantMap{{QStringLiteral("id"), 41}, {QStringLiteral("name"), QStringLiteral("Write docs")}}},
            {QStringLiteral("project"), QVariantMap{{QStringLiteral("id"), 3}, {QStringLiteral("name"), QStringLiteral("Website")}}}};
}

} // namespace

class TestTaskDetailSession : public QObject
{
    Q_OBJECT

    std::unique_ptr<AppHarness> m_app;
    std::unique_ptr<HttpTestServer> m_server;

    QObject *screen() const { return m_app->screenBackend(); }
    TrackingEngine *engine() const { return TrackingEngine::instance(); }

    bool openTask()
    {
        return m_app->pushRoute(QStringLiteral("/task-detail"), taskArgument())
            && m_app->waitForRoute(QStringLiteral("/task-detail"));
    }

private slots:
    void init()
    {
        m_app = std::make_unique<AppHarness>();
        m_server = std::make_unique<HttpTestServer>();
        m_app->setPreference(QStringLiteral("notifications_enabled"), false);
        QVERIFY(startOnProjects(*m_app, *m_server));
        m_server->setReply(QStringLiteral("/quorvel/api/task_details"),
                           HttpTestServer::json(R"({"status":1,"data":{"time_spent_today":30,"time_spent_weekly":120}})"));
    }
    void cleanup()
    {
        if (engine()->isTimerRunning())
            awaitTask(engine()->stopTimer());
        m_app.reset();
        m_server.reset();
    }

    void pausedSessionResumesAndStopsWithoutTheServer()
    {
        // Started from the screen, with a description typed first.
        QVERIFY(openTask());
        QVERIFY(waitForProperty(screen(), "isLoading", false));
        screen()->setProperty("descriptionDraft", QStringLiteral("Drafting the install guide"));
        m_app->click(m_app->item(QStringLiteral("toggleButton")));
        QVERIFY(waitForProperty(screen(), "isRunning", true));
        QCOMPARE(screen()->property("descriptionText").toString(), QStringLiteral("Drafting the install guide"));

        // The screen locks: paused. Then the server goes away and the task is opened again.
        emit LoginSessionWatch::instance().lockedChanged(true);
        emit LoginSessionWatch::instance().lockedChanged(false);
        QVERIFY(engine()->isTimerPaused());
        QVERIFY(m_app->popRoute() && m_app->waitForRoute(QStringLiteral("/projects")));
        m_server.reset();
        QVERIFY(openTask());
        QVERIFY(waitForProperty(screen(), "isLoading", false, 20000));
        QVERIFY(!screen()->property("errorMessage").toString().isEmpty());
        QVERIFY(waitVisible(*m_app, QStringLiteral("detailsErrorView")));
        QVERIFY(!visible(*m_app, QStringLiteral("errorView")));
        QVERIFY(screen()->property("isRunning").toBool());
        QVERIFY(screen()->property("isPaused").toBool());
        QCOMPARE(screen()->property("descriptionText").toString(), QStringLiteral("Drafting the install guide"));
        QVERIFY(visible(*m_app, QStringLiteral("resumeButton")));
        QVERIFY(visible(*m_app, QStringLiteral("toggleButton")));
        QCOMPARE(textOf(*m_app, QStringLiteral("toggleButton")), QStringLiteral("Stop Timer"));

        m_app->click(m_app->item(QStringLiteral("resumeButton")));
        QTRY_VERIFY(!engine()->isTimerPaused());
        QVERIFY(!screen()->property("isPaused").toBool());
        m_app->click(m_app->item(QStringLiteral("toggleButton")));
        QTRY_VERIFY(!engine()->isTimerRunning());
        QVERIFY(waitForProperty(screen(), "isRunning", false));
    }

    // Today and this week count the running session on top of the server's figures.
    void todayIncludesTheRunningSession()
    {
        m_app.reset(); // again, in virtual time
        Clock::useVirtualTime(QDateTime(QDate::currentDate(), QTime(9, 0)));
        const auto realTime = qScopeGuard([] { Clock::useRealTime(); });
        m_app = std::make_unique<AppHarness>();
        QVERIFY(startOnProjects(*m_app, *m_server));
        QVERIFY(openTask());
        QVERIFY(waitForProperty(screen(), "isLoading", false));
        QCOMPARE(screen()->property("todayText").toString(), QStringLiteral("00:30"));
        m_app->click(m_app->item(QStringLiteral("toggleButton")));
        QVERIFY(waitForProperty(screen(), "isRunning", true));
        for (int i = 0; i < 4; ++i) {
            Clock::advance(std::chrono::seconds(30));
            engine()->recordKeystroke();
        }
        QCOMPARE(screen()->property("elapsedText").toString(), QStringLiteral("00:02:00"));
        QCOMPARE(screen()->property("todayText").toString(), QStringLiteral("00:32"));
        QCOMPARE(screen()->property("weekText").toString(), QStringLiteral("02:02"));
    }

    // Stopped, the clock shows the total the stop notification gives: not the second its last
    // tick showed, and not more while the stop still finishes (here it waits for notify-send, a
    // real process) as seconds go by.
    void clockStandsAtTheStoppedTotal()
    {
        m_app.reset();
        RecordingPrograms programs;
        programs.add(QStringLiteral("notify-send"));
        programs.prependToPath();
        Clock::useVirtualTime(QDateTime(QDate::currentDate(), QTime(9, 0)));
        const auto realTime = qScopeGuard([] { Clock::useRealTime(); });
        m_app = std::make_unique<AppHarness>();
        QVERIFY(startOnProjects(*m_app, *m_server));
        QVERIFY(openTask());
        QVERIFY(waitForProperty(screen(), "isLoading", false));
        m_app->click(m_app->item(QStringLiteral("toggleButton")));
        QVERIFY(waitForProperty(screen(), "isRunning", true));
        for (int i = 0; i < 2; ++i) {
            Clock::advance(std::chrono::seconds(30));
            engine()->recordKeystroke();
        }
        // Paused for half a second: the clock's ticks fall half-way between the session's seconds.
        emit LoginSessionWatch::instance().lockedChanged(true);
        emit LoginSessionWatch::instance().lockedChanged(false);
        QVERIFY(engine()->isTimerPaused());
        Clock::advance(std::chrono::milliseconds(500));
        m_app->click(m_app->item(QStringLiteral("resumeButton")));
        QTRY_VERIFY(!engine()->isTimerPaused());
        Clock::advance(std::chrono::seconds(30));
        engine()->recordKeystroke();
        Clock::advance(std::chrono::milliseconds(1200)); // 91.2 s tracked; the last tick saw 90.5
        QCOMPARE(screen()->property("elapsedText").toString(), QStringLiteral("00:01:30"));

        m_app->click(m_app->item(QStringLiteral("toggleButton")));
        QVERIFY(!engine()->isTimerRunning());
        QVERIFY2(screen()->property("isRunning").toBool(), "the stop finished at once: nothing to look at meanwhile");
        Clock::advance(std::chrono::seconds(3));
        QCOMPARE(screen()->property("elapsedText").toString(), QStringLiteral("00:01:31"));
        QVERIFY(waitForProperty(screen(), "isRunning", false));
        Clock::advance(std::chrono::seconds(2));
        QCOMPARE(screen()->property("elapsedText").toString(), QStringLiteral("00:01:31"));
        QStringList totals;
        static const QRegularExpression total(QStringLiteral("Total time tracked: [0-9:]+"));
        for (const QStringList &run : programs.runs(QStringLiteral("notify-send")))
            for (auto it = total.globalMatch(run.join(QLatin1Char('\n'))); it.hasNext();)
                totals << it.next().captured();
        QCOMPARE(totals, QStringList{QStringLiteral("Total time tracked: 00:01:31")});
    }
};

QTEST_MAIN(TestTaskDetailSession)
#include "tst_task_detail_session.moc"
