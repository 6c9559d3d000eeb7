#include <QtTest>

#include "screens/load_outcome.h"
#include "screens/stage_filter.h"

#include <QJsonDocument>

namespace {
QVariantMap map(const QByteArray &json)
{
    return QJsonDocument::fromJson(json).toVariant().toMap();
}
QVariantList list(const QByteArray &json)
{
    return QJsonDocument::fromJson(json).toVariant().toList();
}
} // namespace

// What the list screens make of an answer: load outcomes, stage derivation and task filtering.
class TestScreenAlgorithms : public QObject
{
    Q_OBJECT

private slots:
    void loadOutcome_data()
    {
        QTest::addColumn<QByteArray>("result");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<QString>("message");
        QTest::addColumn<bool>("expired");
        QTest::newRow("accepted") << QByteArray(R"({"success":true,"data":{"status":1}})") << true << "" << false;
        QTest::newRow("status as real") << QByteArray(R"({"success":true,"data":{"status":1.5}})") << false << "Fallback" << false;
        QTest::newRow("status as text") << QByteArray(R"({"success":true,"data":{"status":"1"}})") << false << "Fallback" << false;
        QTest::newRow("refused with message") << QByteArray(R"({"success":true,"data":{"status":0,"message":"Archived"}})") << false << "Archived" << false;
        QTest::newRow("refused without message") << QByteArray(R"({"success":true,"data":{"status":0}})") << false << "Fallback" << false;
        QTest::newRow("message not text") << QByteArray(R"({"success":true,"data":{"status":0,"message":42}})") << false << "Fallback" << false;
        QTest::newRow("data missing") << QByteArray(R"({"success":true})") << false << "Fallback" << false;
        QTest::newRow("data a list") << QByteArray(R"({"success":true,"data":[1]})") << false << "Fallback" << false;
        QTest::newRow("expired") << QByteArray(R"({"success":false,"message":"Authentication expired. Please login again."})") << false
                                 << "Authentication expired. Please login again." << true;
        QTest::newRow("not authenticated stays") << QByteArray(R"({"success":false,"message":"Not authenticated"})") << false
                                                 << "Not authenticated" << false;
        QTest::newRow("failure without message") << QByteArray(R"({"success":false})") << false << "Fallback" << false;
        QTest::newRow("success as text") << QByteArray(R"({"success":"true","data":{"status":1}})") << false << "Fallback" << false;
    }
    void loadOutcome()
    {
        QFETCH(QByteArray, result);
        QFETCH(bool, ok);
        QFETCH(QString, message);
        QFETCH(bool, expired);
        const LoadOutcome outcome = LoadOutcome::from(map(result), QStringLiteral("Fallback"));
        QCOMPARE(outcome.ok, ok);
        QCOMPARE(outcome.message, message);
        QCOMPARE(outcome.authenticationExpired, expired);
    }

    void deriveStages_data()
    {
        QTest::addColumn<QByteArray>("tasks");
        QTest::addColumn<QByteArray>("expected");
        QTest::newRow("first appearance order")
            << QByteArray(R"([{"stage_id":5,"stage_name":"Review"},{"stage_id":4,"stage_name":"Design"},{"stage_id":5,"stage_name":"Review"}])")
            << QByteArray(R"([{"id":5,"name":"Review","sequence":999999},{"id":4,"name":"Design","sequence":999999}])");
        QTest::newRow("same name, other id: first id wins")
            << QByteArray(R"([{"stage_id":4,"stage_name":"Design"},{"stage_id":7,"stage_name":"Design"}])")
            << QByteArray(R"([{"id":4,"name":"Design","sequence":999999}])");
        QTest::newRow("missing or null stage members skipped")
            << QByteArray(R"([{"stage_id":1},{"stage_name":"X"},{"stage_id":null,"stage_name":"Y"},{"stage_id":2,"stage_name":"Z"}])")
            << QByteArray(R"([{"id":2,"name":"Z","sequence":999999}])");
        QTest::newRow("no stages at all") << QByteArray(R"([{"name":"a"},{"name":"b"}])") << QByteArray("[]");
    }
    void deriveStages()
    {
        QFETCH(QByteArray, tasks);
        QFETCH(QByteArray, expected);
        QCOMPARE(QJsonDocument::fromVariant(StageFilter::deriveStages(list(tasks))).toJson(QJsonDocument::Compact),
                 QJsonDocument::fromJson(expected).toJson(QJsonDocument::Compact));
    }

    void filterTasks_data()
    {
        QTest::addColumn<QString>("query");
        QTest::addColumn<qint64>("stage"); // -1: no stage selected
        QTest::addColumn<QList<int>>("expected");
        QTest::newRow("everything") << "" << qint64(-1) << QList<int>{0, 1, 2, 3, 4};
        QTest::newRow("case-insensitive substring") << "DES" << qint64(-1) << QList<int>{0};
        QTest::newRow("not trimmed") << "review " << qint64(-1) << QList<int>{};
        QTest::newRow("unnamed never matches text") << "a" << qint64(-1) << QList<int>{1, 2};
        QTest::newRow("stage") << "" << qint64(4) << QList<int>{0, 3};
        QTest::newRow("stage id as text matches") << "" << qint64(7) << QList<int>{2};
        QTest::newRow("search and stage") << "review" << qint64(4) << QList<int>{0};
    }
    void filterTasks()
    {
        QFETCH(QString, query);
        QFETCH(qint64, stage);
        QFETCH(QList<int>, expected);
        const QVariantList tasks = list(R"([{"name":"Design review","stage_id":4},{"name":"Plan","stage_id":5},
            {"name":"Analyse","stage_id":"7"},{"stage_id":4},{"name":12}])");
        QCOMPARE(StageFilter::filterTasks(tasks, query, stage < 0 ? std::nullopt : std::optional<qint64>(stage)), expected);
    }
};

QTEST_GUILESS_MAIN(TestScreenAlgorithms)
#include "tst_screen_algorithms.moc"
