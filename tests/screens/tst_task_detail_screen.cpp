/*
 * Drives the task detail screen through its view against a scripted HTTP server, and checks the
 * clock texts and error line it shows for each details answer in a table. For every row, the
 * detail route is pushed with a task record and a project record. The test then waits until the
 * screen stops loading and compares the request it sent, and its shown properties, with the row.
 */
#include <QtTest>

#include "property_wait.h"
#include "screen_scenario.h"

namespace {
// Server path whose answer each row scripts through setReply.
const QString DetailsPath = QStringLiteral("/quorvel/api/task_details");

// The route argument as the running timer's banner sends it: plain records.
QVariantMap bannerArgument()
{
    // Task id 41 is what the details request must carry. The two names are shown as given,
    // whatever the details answer says.
    return {{QStringLiteral("task"), QVariantMap{{QStringLiteral("id"), 41}, {QStringLiteral("name"), QStringLiteral("Write docs")}}},
            {QStringLiteral("project"), QVariantMap{{QStringLiteral("id"), 3}, {QStringLiteral("name"), QStringLiteral("Website")}}}};
}
} // namespace

// The task detail screen driven through its view: what each details answer shows.
class TestTaskDetailScreen : public QObject
{
    Q_OBJECT

    std::unique_ptr<AppHarness> m_app;
    std::unique_ptr<HttpTestServer> m_server;

    QObject *screen() const { return m_app->screenBackend(); }

private slots:
    void init()
    {
        // Runs before every row, so each row starts on the projects screen with a fresh app and
        // its own server.
        m_app = std::make_unique<AppHarness>();
        m_server = std::make_unique<HttpTestServer>();
        QVERIFY(startOnProjects(*m_app, *m_server));
    }
    void cleanup()
    {
        m_app.reset();
        m_server.reset();
    }

    void detailsAnswers_data()
    {
        QTest::addColumn<QByteArray>("answer");
        QTest::addColumn<QString>("today");
        QTest::addColumn<QString>("week");
        QTest::addColumn<QString>("error");
        // Minutes arrive as numbers or numeric strings: 90 gives 01:30 and "150" gives 02:30. Rows
        // whose answer is refused or unreadable show 00:00 in both texts.
        QTest::newRow("minutes become hours") << QByteArray(R"({"status":1,"data":{"time_spent_today":90,"time_spent_weekly":"150"}})")
                                              << "01:30" << "02:30" << "";
        QTest::newRow("no details") << QByteArray(R"({"status":1})") << "00:00" << "00:00" << "";
        QTest::newRow("refused") << QByteArray(R"({"status":0,"message":"Task archived"})") << "00:00" << "00:00" << "Task archived";
        QTest::newRow("refused without a message") << QByteArray(R"({"status":0})") << "00:00" << "00:00"
                                                   << "Failed to load task details";
        QTest::newRow("fraction of a minute") << QByteArray(R"({"status":1,"data":{"time_spent_today":2.5}})") << "00:00" << "00:00"
                                              << "Error loading task details: time_spent_today is not a whole number of minutes: 2.5";
        QTest::newRow("details not a record") << QByteArray(R"({"status":1,"data":[1]})") << "00:00" << "00:00"
                                              << "Error loading task details: data is not a record";
    }
    void detailsAnswers()
    {
        QFETCH(QByteArray, answer);
        QFETCH(QString, today);
        QFETCH(QString, week);
        QFETCH(QString, error);
        m_server->setReply(DetailsPath, HttpTestServer::json(answer));
        QVERIFY(m_app->pushRoute(QStringLiteral("/task-detail"), bannerArgument()));
        QVERIFY(m_app->waitForRoute(QStringLiteral("/task-detail")));
        QVERIFY(waitForProperty(screen(), "isLoading", false));
        // The request names only the task id, not the project.
        QCOMPARE(m_server->requests().last().body, QByteArray(R"({"task_id":41})"));
        QCOMPARE(screen()->property("taskName").toString(), QStringLiteral("Write docs"));
        QCOMPARE(screen()->property("projectName").toString(), QStringLiteral("Website"));
        QCOMPARE(screen()->property("todayText").toString(), today);
        QCOMPARE(screen()->property("weekText").toString(), week);
        QCOMPARE(screen()->property("errorMessage").toString(), error);
    }
};

QTEST_MAIN(TestTaskDetailScreen)
#include "tst_task_detail_screen.moc"
