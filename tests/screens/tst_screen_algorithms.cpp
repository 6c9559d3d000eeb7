/*
 * Table-driven checks of the list screens' plain helpers, with no window needed. `LoadFailure::of`
 * turns a call result into the shown message and whether the session expired.
 * `StageFilter::deriveStages` builds the stage list from tasks, `SearchText::matches` decides a
 * search hit, and `StageFilter::filterTasks` applies search and stage together. Task lists are
 * built from JSON text by `tasksOf`.
 */
#include <QtTest>

#include "screens/load_outcome.h"
#include "screens/search_text.h"
#include "screens/stage_filter.h"

#include <QJsonDocument>

#include <QJsonArray>

namespace {
// Parses a JSON array into tasks; input that is not an array gives an empty list.
QList<Task> tasksOf(const QByteArray &json)
{
    QList<Task> tasks;
    for (const QJsonValue &entry : QJsonDocument::fromJson(json).array())
        tasks << *Task::fromJson(entry);
    return tasks;
}
} // namespace

// What the list screens make of an answer: load failures, stage derivation and task filtering.
class TestScreenAlgorithms : public QObject
{
    Q_OBJECT

private slots:
    // What a list screen shows for a call's result: nothing for an accepted answer, else the
    // message and whether the user signs in again (by the error kind, never by the text).
    void loadFailure_data()
    {
        QTest::addColumn<QByteArray>("answer"); // empty: the call failed
        QTest::addColumn<int>("errorKind");
        QTest::addColumn<QString>("failureText");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<QString>("message");
        QTest::addColumn<bool>("expired");
        // Marks rows that carry an answer, where no error kind is used.
        const int none = -1;
        QTest::newRow("accepted") << QByteArray(R"({"status":1})") << none << "" << true << "" << false;
        // Only the whole number 1 counts as accepted: 1.5 and the text "1" both fall back to the
        // given message.
        QTest::newRow("status as real") << QByteArray(R"({"status":1.5})") << none << "" << false << "Fallback" << false;
        QTest::newRow("status as text") << QByteArray(R"({"status":"1"})") << none << "" << false << "Fallback" << false;
        QTest::newRow("refused with message") << QByteArray(R"({"status":0,"message":"Archived"})") << none << "" << false << "Archived" << false;
        QTest::newRow("refused without message") << QByteArray(R"({"status":0})") << none << "" << false << "Fallback" << false;
        QTest::newRow("message not text") << QByteArray(R"({"status":0,"message":42})") << none << "" << false << "Fallback" << false;
        // The only row where `sessionExpired` is true; the failure text is shown as it came.
        QTest::newRow("expired") << QByteArray() << int(ApiErrorKind::SessionExpired)
                                 << "Authentication expired. Please login again." << false
                                 << "Authentication expired. Please login again." << true;
        QTest::newRow("not signed in stays") << QByteArray() << int(ApiErrorKind::NotSignedIn) << "Not authenticated" << false
                                             << "Not authenticated" << false;
        // The kind decides, not the words.
        QTest::newRow("server text naming Authentication") << QByteArray() << int(ApiErrorKind::Server)
                                                           << "Authentication service down" << false
                                                           << "Authentication service down" << false;
        QTest::newRow("failure without message") << QByteArray() << int(ApiErrorKind::Network) << "" << false << "Fallback" << false;
    }
    void loadFailure()
    {
        QFETCH(QByteArray, answer);
        QFETCH(int, errorKind);
        QFETCH(QString, failureText);
        QFETCH(bool, ok);
        QFETCH(QString, message);
        QFETCH(bool, expired);
        const QJsonObject object = QJsonDocument::fromJson(answer).object();
        // An empty answer stands for a failed call, built from the kind and text. Otherwise the
        // parsed answer is wrapped together with its raw object.
        const ApiResult<ProjectsAnswer> result = answer.isEmpty()
            ? ApiResult<ProjectsAnswer>::failure(ApiErrorKind(errorKind), failureText)
            : ApiResult<ProjectsAnswer>::withAnswer(*ProjectsAnswer::fromJson(object), object);
        const std::optional<LoadFailure> failure = LoadFailure::of(result, QStringLiteral("Fallback"));
        // No failure means the answer was accepted, so `!failure` must equal `ok`.
        QCOMPARE(!failure, ok);
        if (failure) {
            QCOMPARE(failure->message, message);
            QCOMPARE(failure->sessionExpired, expired);
        }
    }

    void deriveStages_data()
    {
        QTest::addColumn<QByteArray>("tasks");
        QTest::addColumn<QByteArray>("expected");
        // Stage 5 is seen first, so it comes before 4, and its repeat is dropped. Every derived
        // stage gets sequence 999999.
        QTest::newRow("first appearance order")
            << QByteArray(R"([{"stage_id":5,"stage_name":"Review"},{"stage_id":4,"stage_name":"Design"},{"stage_id":5,"stage_name":"Review"}])")
            << QByteArray(R"([{"id":5,"name":"Review","sequence":999999},{"id":4,"name":"Design","sequence":999999}])");
        QTest::newRow("same name, other id: first id wins")
            << QByteArray(R"([{"stage_id":4,"stage_name":"Design"},{"stage_id":7,"stage_name":"Design"}])")
            << QByteArray(R"([{"id":4,"name":"Design","sequence":999999}])");
        // Only the last entry survives, which shows that a numeric text id such as "2" is read as
        // 2 while "x" is dropped.
        QTest::newRow("missing, null or unusable stage members skipped")
            << QByteArray(R"([{"stage_id":1},{"stage_name":"X"},{"stage_id":null,"stage_name":"Y"},{"stage_id":"x","stage_name":"W"},
                             {"stage_id":"2","stage_name":"Z"}])")
            << QByteArray(R"([{"id":2,"name":"Z","sequence":999999}])");
        QTest::newRow("no stages at all") << QByteArray(R"([{"name":"a"},{"name":"b"}])") << QByteArray("[]");
    }
    void deriveStages()
    {
        QFETCH(QByteArray, tasks);
        QFETCH(QByteArray, expected);
        QJsonArray derived;
        for (const Stage &stage : StageFilter::deriveStages(tasksOf(tasks)))
            derived << QJsonObject{{"id", *stage.id}, {"name", *stage.name}, {"sequence", stage.sequence}};
        // Compact output of objects lists keys in sorted order, so key order and spacing in the
        // expected text do not matter.
        QCOMPARE(QJsonDocument(derived).toJson(QJsonDocument::Compact), QJsonDocument::fromJson(expected).toJson(QJsonDocument::Compact));
    }

    // Search ignores case and accents, in either the name or the typed text; spaces count.
    void searchMatches_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("search");
        QTest::addColumn<bool>("matches");
        QTest::newRow("case") << "web design" << "DES" << true;
        QTest::newRow("accent in the name") << QString::fromUtf8("\xC3\x9C" "berpr\xC3\xBC" "fung 12") << "uberpr" << true;
        QTest::newRow("accent typed") << "CAFE" << QString::fromUtf8("caf\xC3\xA9") << true;
        QTest::newRow("decomposed accent") << QString::fromUtf8("Ne\xCC\x81gociation") << QString::fromUtf8("N\xC3\xA9go") << true;
        // The trailing space is kept, and "web design" has no "design " in it.
        QTest::newRow("not trimmed") << "web design" << "design " << false;
        // A search longer than the name cannot be found inside it.
        QTest::newRow("other letters stay apart") << "Plan" << "plane" << false;
        // An empty search matches every name.
        QTest::newRow("empty search") << "anything" << "" << true;
    }
    void searchMatches()
    {
        QFETCH(QString, name);
        QFETCH(QString, search);
        QFETCH(bool, matches);
        QCOMPARE(SearchText::matches(name, search), matches);
    }

    void filterTasks_data()
    {
        QTest::addColumn<QString>("query");
        QTest::addColumn<qint64>("stage"); // -1: no stage selected
        QTest::addColumn<QList<qint64>>("expected"); // task ids
        QTest::newRow("everything") << "" << qint64(-1) << QList<qint64>{1, 2, 3, 4, 5};
        QTest::newRow("case-insensitive substring") << "DES" << qint64(-1) << QList<qint64>{1};
        QTest::newRow("not trimmed") << "review " << qint64(-1) << QList<qint64>{};
        // "a" hits Plan (2) and Analyse (3) regardless of case. Task 4 has no name and task 5's
        // name is a number, so neither can match text.
        QTest::newRow("unnamed never matches text") << "a" << qint64(-1) << QList<qint64>{2, 3};
        // With no query, the stage alone keeps task 4 even though it has no name.
        QTest::newRow("stage") << "" << qint64(4) << QList<qint64>{1, 4};
        // Task 3's stage id is the text "7", yet it matches stage 7.
        QTest::newRow("stage id as text matches") << "" << qint64(7) << QList<qint64>{3};
        // Both filters must pass: "review" keeps only task 1, and stage 4 keeps 1 and 4, leaving
        // 1.
        QTest::newRow("search and stage") << "review" << qint64(4) << QList<qint64>{1};
    }
    void filterTasks()
    {
        QFETCH(QString, query);
        QFETCH(qint64, stage);
        QFETCH(QList<qint64>, expected);
        const QList<Task> tasks = tasksOf(R"([{"id":1,"name":"Design review","stage_id":4},{"id":2,"name":"Plan","stage_id":5},
            {"id":3,"name":"Analyse","stage_id":"7"},{"id":4,"stage_id":4},{"id":5,"name":12}])");
        QList<qint64> kept;
        // A negative stage in the data means no stage filter.
        for (const Task &task : StageFilter::filterTasks(tasks, query, stage < 0 ? std::nullopt : std::optional<qint64>(stage)))
            kept << *task.id;
        QCOMPARE(kept, expected);
    }
};

QTEST_GUILESS_MAIN(TestScreenAlgorithms)
#include "tst_screen_algorithms.moc"
