/*
 * Tests the readers that turn the server's JSON answers into work records. Each member has one
 * fixed reading: several numbers are also accepted as text, and unusable values read as absent or
 * zero instead of failing the record. Lists inside an answer keep only their entries that are
 * objects. A reader fails, with a reason naming the member, only where a value cannot be read
 * exactly, such as a fractional minute count, a timesheet id that is not a JSON integer, or a
 * value that is not an object where a record is needed.
 */
#include "services/work_records.h"

#include <QJsonDocument>
#include <QTest>

namespace {
QJsonObject object(const QByteArray &json)
{
    // Malformed JSON or a top level that is not an object gives an empty object, so a bad literal
    // in a row shows up as missing members, not as an error.
    return QJsonDocument::fromJson(json).object();
}
QString optionalText(const std::optional<QString> &value)
{
    return value ? *value : QStringLiteral("<none>");
}
QString optionalId(const std::optional<qint64> &value)
{
    return value ? QString::number(*value) : QStringLiteral("<none>");
}
} // namespace

// The work records read once from the server's answers: each member's one reading, and the
// reasons a record cannot be read.
class TestWorkRecords : public QObject
{
    Q_OBJECT

private slots:
    void project_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<QString>("id");
        QTest::addColumn<QString>("name");
        QTest::addColumn<double>("today");
        QTest::addColumn<double>("week");
        QTest::newRow("plain") << QByteArray(R"({"id":9,"name":"Alpha","hours_today":1.5,"hours_this_week":4})")
                               << "9" << "Alpha" << 1.5 << 4.0;
        QTest::newRow("ids past 2^53 keep every bit") << QByteArray(R"({"id":9007199254740993})")
                                                    << "9007199254740993" << "<none>" << 0.0 << 0.0;
        // Text is read as a number: " 12 " gives id 12 after trimming, "2.5" gives 2.5 hours, and
        // the number 42 becomes the name "42"; text that is no number, "x", reads as 0.
        QTest::newRow("texts for numbers") << QByteArray(R"({"id":" 12 ","name":42,"hours_today":"2.5","hours_this_week":"x"})")
                                           << "12" << "42" << 2.5 << 0.0;
        // A fractional id reads as absent, null reads as absent or 0, and a list in place of a
        // number reads as 0.
        QTest::newRow("null and odd members") << QByteArray(R"({"id":1.5,"name":null,"hours_today":null,"hours_this_week":[1]})")
                                              << "<none>" << "<none>" << 0.0 << 0.0;
        QTest::newRow("name a list reads empty") << QByteArray(R"({"id":true,"name":["a"]})") << "<none>" << "" << 0.0 << 0.0;
    }
    void project()
    {
        QFETCH(QByteArray, json);
        QFETCH(QString, id);
        QFETCH(QString, name);
        QFETCH(double, today);
        QFETCH(double, week);
        const std::optional<Project> project = Project::fromJson(object(json));
        // Every row reads into a project: odd members never make the whole record fail.
        QVERIFY(project);
        QCOMPARE(optionalId(project->id), id);
        QCOMPARE(optionalText(project->name), name);
        QCOMPARE(project->hoursToday, today);
        QCOMPARE(project->hoursThisWeek, week);
    }

    void answersLeaveOutEntriesThatAreNotRecords()
    {
        QString error;
        // The entries null, 7 and "x" are dropped while {"id":2} is kept with no name, so two
        // tasks remain; the stage given as [1] is dropped the same way.
        const std::optional<TasksAnswer> tasks = TasksAnswer::fromJson(object(R"({"status":1,"hours_this_month":"3",
            "tasks":[{"id":1,"name":"A","stage_id":"4","stage_name":"Build"},null,7,"x",{"id":2}],
            "stages":[{"id":4,"name":"Build","task_count":2,"sequence":3},[1]]})"), &error);
        QVERIFY(tasks);
        QVERIFY(tasks->status.accepted);
        QCOMPARE(tasks->tasks.size(), 2);
        // Here a stage_id given as the text "4" is read as 4, unlike last_timesheet_id in the task
        // details below.
        QCOMPARE(tasks->tasks.at(0).stageId, std::optional<qint64>(4));
        QCOMPARE(tasks->tasks.at(0).stageName, std::optional<QString>("Build"));
        QCOMPARE(tasks->tasks.at(1).name, std::nullopt);
        QCOMPARE(tasks->stages.size(), 1);
        QCOMPARE(tasks->stages.at(0).taskCount, 2.0);
        // sequence keeps the raw JSON value and is not converted to a number.
        QCOMPARE(tasks->stages.at(0).sequence, QJsonValue(3));
        QCOMPARE(tasks->hoursThisMonth, 3.0);

        const std::optional<ProjectsAnswer> projects =
            ProjectsAnswer::fromJson(object(R"({"status":0,"message":"Archived","projects":7,"total_monthly_hours":"12.5"})"));
        QVERIFY(projects);
        QVERIFY(!projects->status.accepted);
        QCOMPARE(projects->status.message, QStringLiteral("Archived"));
        QVERIFY(projects->projects.isEmpty());
        QCOMPARE(projects->totalMonthlyHours, 12.5);
    }

    void taskDetails_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<bool>("read");
        QTest::addColumn<QString>("error");       // when not read
        QTest::addColumn<bool>("hasDetails");     // when read
        QTest::addColumn<double>("minutesToday"); // when it has details
        QTest::newRow("details") << QByteArray(R"({"status":1,"data":{"time_spent_today":90,"time_spent_weekly":"30",
                                                 "description":"Wrote docs","last_timesheet_id":12}})")
                                 << true << "" << true << 90.0;
        // The minutes given as the text "0" read as 0, and a null timesheet id is accepted.
        QTest::newRow("null timesheet") << QByteArray(R"({"status":1,"data":{"time_spent_today":"0","last_timesheet_id":null}})")
                                        << true << "" << true << 0.0;
        QTest::newRow("no data") << QByteArray(R"({"status":1})") << true << "" << false << 0.0;
        // A refused answer is not read further: its message is what the user sees.
        QTest::newRow("refused, bad data") << QByteArray(R"({"status":0,"data":[1]})") << true << "" << false << 0.0;
        // With an accepted status, data that is not an object fails the whole answer.
        QTest::newRow("data a list") << QByteArray(R"({"status":1,"data":[1]})") << false << "data is not a record" << false << 0.0;
        // Minutes must be whole: 2.5 fails, and the reason quotes the value.
        QTest::newRow("fraction of a minute") << QByteArray(R"({"status":1,"data":{"time_spent_today":2.5}})")
                                              << false << "time_spent_today is not a whole number of minutes: 2.5" << false << 0.0;
        // The timesheet id must be a JSON integer: both text, even "12", and a real fail, and the
        // reason shows the value without quotes.
        QTest::newRow("timesheet as text") << QByteArray(R"({"status":1,"data":{"last_timesheet_id":"12"}})")
                                           << false << "last_timesheet_id is not an integer: 12" << false << 0.0;
        QTest::newRow("timesheet as real") << QByteArray(R"({"status":1,"data":{"last_timesheet_id":1.5}})")
                                           << false << "last_timesheet_id is not an integer: 1.5" << false << 0.0;
    }
    void taskDetails()
    {
        QFETCH(QByteArray, json);
        QFETCH(bool, read);
        QFETCH(QString, error);
        QFETCH(bool, hasDetails);
        QFETCH(double, minutesToday);
        QString reason;
        const std::optional<TaskDetailsAnswer> answer = TaskDetailsAnswer::fromJson(object(json), &reason);
        // Whether an answer came back must match the row; when it did not, only the reason is
        // compared.
        QCOMPARE(answer.has_value(), read);
        if (!answer) {
            QCOMPARE(reason, error);
            return;
        }
        QCOMPARE(answer->details.has_value(), hasDetails);
        // The expected minutes only count when details exist; every other row carries 0.
        if (hasDetails)
            QCOMPARE(answer->details->minutesToday, minutesToday);
    }

    void notARecord()
    {
        QString error;
        // A value that is not an object fails with a reason named after the record kind; each call
        // writes the same error string, so it is checked right after each call.
        QVERIFY(!Project::fromJson(QJsonValue(7), &error));
        QCOMPARE(error, QStringLiteral("project is not a record"));
        QVERIFY(!Task::fromJson(QJsonValue(QJsonValue::Null), &error));
        QCOMPARE(error, QStringLiteral("task is not a record"));
    }
};

QTEST_GUILESS_MAIN(TestWorkRecords)
#include "tst_work_records.moc"
