/*
 * Exercises every HTTP endpoint of HttpApi over real sockets, using ApiClient as the client and
 * checking the Database directly afterwards. initTestCase builds one template SQLite database with
 * users, projects, stages, tasks and assignments. Before each test, init copies that database into
 * a fresh temporary directory, starts a server on a free loopback port and issues one API key each
 * for Alice and Bob. cleanup tears these down in reverse order. Clock is held in virtual time at a
 * fixed Wednesday noon so hour totals can be asserted exactly, and some tests write raw QTcpSocket
 * traffic to reach HTTP framing cases.
 */
#include <QtTest>

#include "api_client.h"
#include "api_keys.h"
#include "capture_settings.h"
#include "database.h"
#include "http_api.h"
#include "organisation.h"
#include "common/clock.h"
#include "log_capture.h"
#include "server_test_data.h"

#include <QJsonArray>
#include <QTcpSocket>

#include <memory>

using ServerTestData::uploadBody;

// Every endpoint over real HTTP against the server running in this process on a temporary
// data directory, with the server's clock in virtual time on Wednesday 15 May 2024, noon.
class TestServerApi : public QObject
{
    Q_OBJECT

    QTemporaryDir m_template;
    // Recreated by init for each test, so every test starts from an untouched copy of the template
    // database.
    std::unique_ptr<QTemporaryDir> m_dir;
    // The test's own connection to the copied database, used to issue keys, change settings and
    // count rows alongside the server.
    std::unique_ptr<Database> m_db;
    std::unique_ptr<HttpApi> m_api;
    // Bound to the port of the current m_api, so it must be rebuilt whenever the server is
    // replaced.
    std::unique_ptr<ApiClient> m_client;
    // Issued afresh in init for user 1; tests that revoke keys issue their own, so this key stays
    // valid throughout a test.
    QString m_aliceKey;
    QString m_bobKey;

    // Local noon on 15 May 2024, the virtual "now" set in init; as a function-local static it is
    // built once.
    static const QDateTime &now()
    {
        static const QDateTime n(QDate(2024, 5, 15), QTime(12, 0));
        return n;
    }
    // Unix seconds for local noon some days away, plus an offset: at(0, -3600) is 11:00 today and
    // at(-1) is Tuesday noon.
    static qint64 at(int daysFromNow, int secondsFromNoon = 0)
    {
        return now().addDays(daysFromNow).toSecsSinceEpoch() + secondsFromNoon;
    }
    // The table name is spliced into the SQL text, so only literal table names from the tests
    // belong here.
    qint64 count(const QString &table)
    {
        QString error;
        return m_db->value(QStringLiteral("SELECT COUNT(*) FROM %1").arg(table), {}, &error)->toLongLong();
    }
    // Counts PNG files under the server's screenshot directory, proving that refused uploads leave
    // no files behind.
    int pngFiles() { return ServerTestData::pngFilesUnder(m_db->screenshotDir()); }
    ApiClient::Reply upload(const QJsonObject &body, const QString &key)
    {
        return m_client->post(QStringLiteral("/timesheet/screenshot"), body, key);
    }

private slots:
    void initTestCase()
    {
        // Alice: tasks 1, 2, 4 of Apollo. Bob: tasks 2, 3 of Apollo and 5 of Zeus.
        Database db;
        QString e;
        // The template database lives in m_template, which lasts for the whole test class.
        QVERIFY2(db.open(m_template.path(), &e), qPrintable(e));
        Organisation org(db);
        const qint64 alice = org.addUser(QStringLiteral("alice"), QStringLiteral("Alice A."), QStringLiteral("alice-pass-1"), &e);
        const qint64 bob = org.addUser(QStringLiteral("bob"), {}, QStringLiteral("bob-pass-2"), &e);
        // These id checks pin the numbering every test relies on: users 1 and 2, projects 1 to 3,
        // stages 1 to 3 and tasks 1 to 5.
        QVERIFY2(alice == 1 && bob == 2, qPrintable(e));
        QCOMPARE(org.addProject(QStringLiteral("Apollo"), 10, &e), 1);
        QCOMPARE(org.addProject(QStringLiteral("Zeus"), 20, &e), 2);
        QCOMPARE(org.addProject(QStringLiteral("Empty"), 30, &e), 3);
        // Stages are added out of sequence order (Doing is id 1 but has sequence 20), so tests can
        // tell ordering by sequence from ordering by id.
        QCOMPARE(org.addStage(1, QStringLiteral("Doing"), 20, &e), 1);
        QCOMPARE(org.addStage(1, QStringLiteral("To Do"), 10, &e), 2);
        QCOMPARE(org.addStage(1, QStringLiteral("Done"), 30, &e), 3);
        QCOMPARE(org.addTask(1, 1, QStringLiteral("Design"), QStringLiteral("Sketch the screens"), &e), 1);
        QCOMPARE(org.addTask(1, 2, QStringLiteral("Build"), {}, &e), 2);
        QCOMPARE(org.addTask(1, 1, QStringLiteral("Bob's task"), {}, &e), 3);
        // Stage 0 leaves a task without a stage.
        QCOMPARE(org.addTask(1, 0, QStringLiteral("Unstaged"), {}, &e), 4);
        QCOMPARE(org.addTask(2, 0, QStringLiteral("Zeus work"), {}, &e), 5);
        for (qint64 t : {1, 2, 4})
            QVERIFY(org.assign(alice, t, &e));
        for (qint64 t : {2, 3, 5})
            QVERIFY(org.assign(bob, t, &e));
    }

    void init()
    {
        // Virtual time is set before the server starts, so every handler sees the same fixed
        // clock.
        Clock::useVirtualTime(now());
        m_dir = std::make_unique<QTemporaryDir>();
        // Copying the file gives each test the template's rows without repeating initTestCase's
        // inserts.
        QVERIFY(QFile::copy(m_template.path() + QStringLiteral("/quorvel.sqlite"),
                            m_dir->path() + QStringLiteral("/quorvel.sqlite")));
        m_db = std::make_unique<Database>();
        QString e;
        QVERIFY2(m_db->open(m_dir->path(), &e), qPrintable(e));
        // The server opens the same directory through its own DatabaseLocation, so keys issued
        // through m_db are accepted by the server.
        m_api = std::make_unique<HttpApi>(DatabaseLocation::sqlite(m_dir->path()));
        // Port 0 lets the system pick a free port, which is then read back through port().
        QVERIFY2(m_api->listen(QHostAddress::LocalHost, 0, &e), qPrintable(e));
        m_client = std::make_unique<ApiClient>(m_api->port());
        m_aliceKey = ApiKeys(*m_db).issue(1, &e);
        m_bobKey = ApiKeys(*m_db).issue(2, &e);
        QVERIFY(!m_aliceKey.isEmpty() && !m_bobKey.isEmpty());
    }

    void cleanup()
    {
        // Teardown runs opposite to construction: the client goes before the server it talks to,
        // the database before its directory is deleted, and real time is restored last.
        m_client.reset();
        m_api.reset();
        m_db.reset();
        m_dir.reset();
        Clock::useRealTime();
    }

    // Each row gives a raw request body, the expected HTTP status and the expected "status" member
    // of the answer.
    void checkUrl_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<int>("httpStatus");
        QTest::addColumn<int>("status");
        QTest::newRow("quorvel") << QByteArray(R"({"app_type": "quorvel"})") << 200 << 1;
        QTest::newRow("another application") << QByteArray(R"({"app_type": "other"})") << 200 << 0;
        // Any body that is not a JSON object with a text app_type gets 400; app_type naming
        // another application still gets 200, but with status 0.
        QTest::newRow("missing app_type") << QByteArray("{}") << 400 << 0;
        QTest::newRow("app_type not text") << QByteArray(R"({"app_type": 1})") << 400 << 0;
        QTest::newRow("malformed JSON") << QByteArray(R"({"app_type": )") << 400 << 0;
        QTest::newRow("JSON array") << QByteArray(R"(["quorvel"])") << 400 << 0;
        QTest::newRow("empty body") << QByteArray() << 400 << 0;
    }
    void checkUrl()
    {
        QFETCH(QByteArray, body);
        QFETCH(int, httpStatus);
        QFETCH(int, status);
        const auto r = m_client->postRaw(QStringLiteral("/check_url"), body);
        QCOMPARE(r.status, httpStatus);
        // toInt(-1) makes a missing "status" fail the check even where 0 is expected.
        QCOMPARE(r.body.value(QStringLiteral("status")).toInt(-1), status);
        if (status == 1)
            QCOMPARE(r.body.value(QStringLiteral("database_name")).toString(), QStringLiteral("quorvel"));
        else
            QVERIFY(!r.body.value(QStringLiteral("message")).toString().isEmpty());
    }

    void unknownPathsAndWrongMethodsAnswer404InJson_data()
    {
        QTest::addColumn<QByteArray>("verb");
        QTest::addColumn<QString>("path");
        QTest::newRow("GET check_url") << QByteArray("GET") << QStringLiteral("/check_url");
        QTest::newRow("POST projects") << QByteArray("POST") << QStringLiteral("/projects");
        QTest::newRow("unknown endpoint") << QByteArray("POST") << QStringLiteral("/timesheet/stop");
    }
    void unknownPathsAndWrongMethodsAnswer404InJson()
    {
        QFETCH(QByteArray, verb);
        QFETCH(QString, path);
        // POST sends an empty JSON object with a valid key, so the 404 comes from routing, not
        // from authentication.
        const auto r = verb == "GET" ? m_client->get(path, m_aliceKey) : m_client->post(path, {}, m_aliceKey);
        QCOMPARE(r.status, 404);
        QCOMPARE(r.body.value(QStringLiteral("status")).toInt(-1), 0);
        // The message must name the path that was requested.
        QVERIFY(r.body.value(QStringLiteral("message")).toString().contains(path));
    }

    void doubleSlashBeforeThePrefixIsServed()
    {
        // What a client sends when its base address ends in "/".
        QTcpSocket socket;
        socket.connectToHost(QHostAddress::LocalHost, m_api->port());
        QVERIFY(socket.waitForConnected(5000));
        const QByteArray body = R"({"app_type": "quorvel"})";
        // Written by hand so the request line carries exactly the leading double slash.
        socket.write("POST //quorvel/api/check_url HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\n"
                     "Content-Length: " + QByteArray::number(body.size()) + "\r\n\r\n" + body);
        QByteArray answer;
        // Reads until the closing brace of the JSON answer arrives, or until five seconds pass.
        QTest::qWaitFor([&] {
            answer += socket.readAll();
            return answer.contains("}");
        }, 5000);
        QVERIFY2(answer.startsWith("HTTP/1.1 200"), answer.constData());
        QVERIFY(answer.contains("\"database_name\":\"quorvel\""));
    }

    void authenticate_data()
    {
        QTest::addColumn<QJsonObject>("body");
        QTest::addColumn<int>("httpStatus");
        QTest::addColumn<QString>("expect"); // "token", "AccessError" or a message fragment
        // A member left Undefined is omitted entirely, so the "missing" rows differ from the rows
        // with a wrong type.
        const auto creds = [](const QJsonValue &db, const QJsonValue &login, const QJsonValue &password) {
            QJsonObject o;
            if (!db.isUndefined())
                o.insert(QStringLiteral("db"), db);
            if (!login.isUndefined())
                o.insert(QStringLiteral("login"), login);
            if (!password.isUndefined())
                o.insert(QStringLiteral("password"), password);
            return o;
        };
        const QString q = QStringLiteral("quorvel");
        QTest::newRow("right password") << creds(q, QStringLiteral("alice"), QStringLiteral("alice-pass-1")) << 200
                                        << QStringLiteral("token");
        QTest::newRow("wrong password") << creds(q, QStringLiteral("alice"), QStringLiteral("alice-pass-2")) << 401
                                        << QStringLiteral("AccessError");
        QTest::newRow("another user's password") << creds(q, QStringLiteral("alice"), QStringLiteral("bob-pass-2")) << 401
                                                 << QStringLiteral("AccessError");
        QTest::newRow("unknown user") << creds(q, QStringLiteral("carol"), QStringLiteral("alice-pass-1")) << 401
                                      << QStringLiteral("AccessError");
        QTest::newRow("login differs in case") << creds(q, QStringLiteral("Alice"), QStringLiteral("alice-pass-1")) << 401
                                               << QStringLiteral("AccessError");
        // An unknown database name is not an access error: the answer is 200 with status 0 and a
        // message.
        QTest::newRow("unknown database") << creds(QStringLiteral("other"), QStringLiteral("alice"), QStringLiteral("alice-pass-1"))
                                          << 200 << QStringLiteral("Unknown database");
        QTest::newRow("missing password") << creds(q, QStringLiteral("alice"), QJsonValue::Undefined) << 400
                                          << QStringLiteral("\"password\"");
        QTest::newRow("login not text") << creds(q, 7, QStringLiteral("alice-pass-1")) << 400 << QStringLiteral("\"login\"");
        QTest::newRow("missing db") << creds(QJsonValue::Undefined, QStringLiteral("alice"), QStringLiteral("alice-pass-1"))
                                    << 400 << QStringLiteral("\"db\"");
    }
    void authenticate()
    {
        QFETCH(QJsonObject, body);
        QFETCH(int, httpStatus);
        QFETCH(QString, expect);
        // Counting keys before and after shows that only a successful sign-in stores a new key.
        const qint64 keysBefore = count(QStringLiteral("api_keys"));
        const auto r = m_client->post(QStringLiteral("/authenticate"), body);
        QCOMPARE(r.status, httpStatus);
        if (expect == QLatin1String("token")) {
            QCOMPARE(r.body.value(QStringLiteral("status")).toInt(), 1);
            const QString token = r.body.value(QStringLiteral("access_token")).toString();
            // The token must decode from URL-safe base64 to exactly 32 bytes.
            QCOMPARE(QByteArray::fromBase64(token.toLatin1(), QByteArray::Base64UrlEncoding).size(), 32);
            QCOMPARE(count(QStringLiteral("api_keys")), keysBefore + 1);
            // The new token must work at once on an authenticated endpoint.
            QCOMPARE(m_client->get(QStringLiteral("/settings"), token).status, 200);
        } else if (expect == QLatin1String("AccessError")) {
            // A refused sign-in answers with exactly this one-member object, with no status or
            // message.
            QCOMPARE(r.body, QJsonObject({{QStringLiteral("detail"), QStringLiteral("AccessError")}}));
            QCOMPARE(count(QStringLiteral("api_keys")), keysBefore);
        } else {
            QCOMPARE(r.body.value(QStringLiteral("status")).toInt(-1), 0);
            QVERIFY2(r.body.value(QStringLiteral("message")).toString().contains(expect), r.raw.constData());
            QCOMPARE(count(QStringLiteral("api_keys")), keysBefore);
        }
    }

    void authenticatedEndpointsRefuseWithoutValidKey_data()
    {
        QTest::addColumn<QByteArray>("verb");
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("keyKind");
        // Each of these seven endpoints is crossed with four kinds of bad key, giving 28 rows.
        const QList<QPair<QByteArray, QString>> endpoints = {
            {"GET", QStringLiteral("/logout")},       {"GET", QStringLiteral("/projects")},
            {"POST", QStringLiteral("/tasks")},       {"POST", QStringLiteral("/task_details")},
            {"GET", QStringLiteral("/settings")},     {"GET", QStringLiteral("/settings/check")},
            {"POST", QStringLiteral("/timesheet/screenshot")}};
        for (const auto &[verb, path] : endpoints)
            for (const QString &kind : {QStringLiteral("none"), QStringLiteral("wrong"), QStringLiteral("revoked"),
                                        QStringLiteral("truncated")})
                QTest::addRow("%s %s, %s key", verb.constData(), qPrintable(path), qPrintable(kind)) << verb << path << kind;
    }
    void authenticatedEndpointsRefuseWithoutValidKey()
    {
        QFETCH(QByteArray, verb);
        QFETCH(QString, path);
        QFETCH(QString, keyKind);
        QString key;
        QString e;
        // The "none" kind matches no branch and keeps the empty key.
        if (keyKind == QLatin1String("wrong"))
            key = QString(m_aliceKey).replace(0, 1, m_aliceKey.at(0) == QLatin1Char('A') ? QStringLiteral("B") : QStringLiteral("A"));
        else if (keyKind == QLatin1String("revoked")) {
            // A separate key is issued and then revoked, so m_aliceKey itself stays usable.
            key = ApiKeys(*m_db).issue(1, &e);
            QVERIFY(ApiKeys(*m_db).revoke(key, &e));
        } else if (keyKind == QLatin1String("truncated"))
            key = m_aliceKey.left(m_aliceKey.size() - 1);
        // Each POST carries a body that would succeed with a good key, so the 401 can only come
        // from the key check.
        const QJsonObject body = path.contains(QStringLiteral("screenshot")) ? uploadBody(1, 0, 0, at(0))
                                 : path.contains(QStringLiteral("tasks"))    ? QJsonObject{{QStringLiteral("project_id"), 1}}
                                                                             : QJsonObject{{QStringLiteral("task_id"), 1}};
        const auto r = verb == "GET" ? m_client->get(path, key) : m_client->post(path, body, key);
        QCOMPARE(r.status, 401);
        // Refused requests, uploads included, must store no upload and no timesheet.
        QCOMPARE(count(QStringLiteral("uploads")), 0);
        QCOMPARE(count(QStringLiteral("timesheets")), 0);
    }

    void projectsListOnlyAssignedWork()
    {
        const auto r = m_client->get(QStringLiteral("/projects"), m_aliceKey);
        QCOMPARE(r.status, 200);
        QCOMPARE(r.body.value(QStringLiteral("status")).toInt(), 1);
        const QJsonArray projects = r.body.value(QStringLiteral("projects")).toArray();
        // Alice is assigned only tasks of Apollo, so Zeus and the taskless Empty project do not
        // appear.
        QCOMPARE(projects.size(), 1);
        QCOMPARE(projects.at(0).toObject().value(QStringLiteral("id")).toInt(), 1);
        QCOMPARE(projects.at(0).toObject().value(QStringLiteral("name")).toString(), QStringLiteral("Apollo"));
        QCOMPARE(projects.at(0).toObject().value(QStringLiteral("hours_today")).toDouble(-1), 0.0);
        QCOMPARE(projects.at(0).toObject().value(QStringLiteral("hours_this_week")).toDouble(-1), 0.0);
        QCOMPARE(r.body.value(QStringLiteral("total_monthly_hours")).toDouble(-1), 0.0);

        const auto b = m_client->get(QStringLiteral("/projects"), m_bobKey);
        QStringList names;
        for (const QJsonValue &p : b.body.value(QStringLiteral("projects")).toArray())
            names << p.toObject().value(QStringLiteral("name")).toString();
        // Bob sees both of his projects in administrator order, Apollo (10) before Zeus (20).
        QCOMPARE(names, QStringList({QStringLiteral("Apollo"), QStringLiteral("Zeus")}));
    }

    void tasksWithStagesInServerOrder()
    {
        const auto r = m_client->post(QStringLiteral("/tasks"), {{QStringLiteral("project_id"), 1}}, m_aliceKey);
        QCOMPARE(r.status, 200);
        QCOMPARE(r.body.value(QStringLiteral("status")).toInt(), 1);
        const QJsonArray stages = r.body.value(QStringLiteral("stages")).toArray();
        QCOMPARE(stages.size(), 3);
        // Ordered by sequence: To Do (10), Doing (20), Done (30); counts are Alice's tasks only.
        const QList<QPair<QString, int>> expected = {{QStringLiteral("To Do"), 1}, {QStringLiteral("Doing"), 1},
                                                     {QStringLiteral("Done"), 0}};
        for (int i = 0; i < 3; ++i) {
            const QJsonObject s = stages.at(i).toObject();
            QCOMPARE(s.value(QStringLiteral("name")).toString(), expected[i].first);
            QCOMPARE(s.value(QStringLiteral("task_count")).toInt(-1), expected[i].second);
            // sequence only has to be a JSON number, while id must be a whole number.
            QVERIFY(s.value(QStringLiteral("sequence")).isDouble());
            QVERIFY(JsonIsInteger(s.value(QStringLiteral("id"))));
        }
        // Keyed by id, so the comparison does not depend on the order in which tasks arrive.
        QMap<qint64, QJsonObject> tasks;
        for (const QJsonValue &t : r.body.value(QStringLiteral("tasks")).toArray())
            tasks.insert(t.toObject().value(QStringLiteral("id")).toInteger(), t.toObject());
        // Task 3 is in Apollo but is assigned to Bob, so it is left out.
        QCOMPARE(tasks.keys(), QList<qint64>({1, 2, 4}));
        QCOMPARE(tasks[1].value(QStringLiteral("stage_id")).toInt(), 1);
        QCOMPARE(tasks[1].value(QStringLiteral("stage_name")).toString(), QStringLiteral("Doing"));
        QCOMPARE(tasks[2].value(QStringLiteral("stage_name")).toString(), QStringLiteral("To Do"));
        // The unstaged task 4 carries no stage_id member at all.
        QVERIFY(!tasks[4].contains(QStringLiteral("stage_id")));
        for (const char *field : {"hours_today", "hours_this_week", "hours_this_month"})
            QCOMPARE(r.body.value(QLatin1String(field)).toDouble(-1), 0.0);
    }

    // Numbers in names read as numbers, within the administrator's order of projects and stages.
    void namesListInNaturalOrder()
    {
        QString e;
        Organisation org(*m_db);
        const QStringList projectNames = {QStringLiteral("Site 10"), QStringLiteral("site 9"), QStringLiteral("Site 100")};
        const QStringList taskNames = {QStringLiteral("Task 117"), QStringLiteral("Task 12"), QStringLiteral("task 2"),
                                       QStringLiteral("Task 102"), QStringLiteral("Task 7")};
        qint64 firstProject = 0;
        // Each new project gets sequence 15 and one unstaged "Survey" task assigned to Alice, so
        // it shows up in her list.
        for (const QString &name : projectNames) {
            const qint64 project = org.addProject(name, 15, &e); // between Apollo (10) and Zeus (20)
            QVERIFY2(project > 0, qPrintable(e));
            // Keeps only the first project created, "Site 10".
            firstProject = firstProject ? firstProject : project;
            QVERIFY(org.assign(1, org.addTask(project, 0, QStringLiteral("Survey"), {}, &e), &e));
        }
        // "Later" is added first but has the higher sequence, so "Sooner" must still be listed
        // before it.
        const qint64 staged = org.addStage(firstProject, QStringLiteral("Later"), 20, &e);
        const qint64 early = org.addStage(firstProject, QStringLiteral("Sooner"), 10, &e);
        for (const QString &name : taskNames) {
            // Each name goes into both stages, with " early" appended in Sooner, giving ten staged
            // tasks plus the unstaged Survey.
            QVERIFY(org.assign(1, org.addTask(firstProject, staged, name, {}, &e), &e));
            QVERIFY(org.assign(1, org.addTask(firstProject, early, name + QStringLiteral(" early"), {}, &e), &e));
        }

        // Joins name and stage_name so one string shows both a task and its stage; projects have
        // no stage_name and keep the bare name.
        const auto names = [](const QJsonArray &records) {
            QStringList out;
            for (const QJsonValue &r : records)
                out << r.toObject().value(QStringLiteral("name")).toString() + r.toObject().value(QStringLiteral("stage_name")).toString();
            return out;
        };
        const auto projects = m_client->get(QStringLiteral("/projects"), m_aliceKey);
        QCOMPARE(projects.status, 200);
        // Names compare without case and with digits read as numbers, so "site 9" comes before
        // "Site 10", which comes before "Site 100"; Zeus is absent because Alice has no task
        // there.
        QCOMPARE(names(projects.body.value(QStringLiteral("projects")).toArray()),
                 QStringList({"Apollo", "site 9", "Site 10", "Site 100"}));

        const auto tasks = m_client->post(QStringLiteral("/tasks"), {{QStringLiteral("project_id"), firstProject}}, m_aliceKey);
        QCOMPARE(tasks.status, 200);
        // Unstaged first, then the stages by their sequence; numbers as numbers within each.
        QCOMPARE(names(tasks.body.value(QStringLiteral("tasks")).toArray()),
                 QStringList({"Survey", "task 2 earlySooner", "Task 7 earlySooner", "Task 12 earlySooner",
                              "Task 102 earlySooner", "Task 117 earlySooner", "task 2Later", "Task 7Later", "Task 12Later",
                              "Task 102Later", "Task 117Later"}));
    }

    void workDataErrors_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<int>("httpStatus");
        QTest::addColumn<QString>("fragment");
        const QString tasks = QStringLiteral("/tasks");
        const QString details = QStringLiteral("/task_details");
        QTest::newRow("tasks: unknown project") << tasks << QByteArray(R"({"project_id": 99})") << 404 << QStringLiteral("99");
        QTest::newRow("tasks: project of others") << tasks << QByteArray(R"({"project_id": 2})") << 403 << QStringLiteral("2");
        // Project 3 exists but holds none of Alice's tasks, so the answer is 403 rather than 404.
        QTest::newRow("tasks: project without tasks") << tasks << QByteArray(R"({"project_id": 3})") << 403 << QStringLiteral("3");
        QTest::newRow("tasks: missing id") << tasks << QByteArray("{}") << 400 << QStringLiteral("\"project_id\"");
        // Ids must be JSON integers: text, fractions and null are refused with a message
        // mentioning "integer".
        QTest::newRow("tasks: id as text") << tasks << QByteArray(R"({"project_id": "1"})") << 400 << QStringLiteral("integer");
        QTest::newRow("tasks: fractional id") << tasks << QByteArray(R"({"project_id": 1.5})") << 400 << QStringLiteral("integer");
        QTest::newRow("tasks: malformed JSON") << tasks << QByteArray("{") << 400 << QStringLiteral("Malformed JSON");
        QTest::newRow("details: unknown task") << details << QByteArray(R"({"task_id": 99})") << 404 << QStringLiteral("99");
        QTest::newRow("details: another user's task") << details << QByteArray(R"({"task_id": 3})") << 403 << QStringLiteral("3");
        QTest::newRow("details: id null") << details << QByteArray(R"({"task_id": null})") << 400 << QStringLiteral("integer");
        // Zero is an integer but is still refused as below the smallest allowed id.
        QTest::newRow("details: id zero") << details << QByteArray(R"({"task_id": 0})") << 400 << QStringLiteral("at least 1");
    }
    void workDataErrors()
    {
        QFETCH(QString, path);
        QFETCH(QByteArray, body);
        QFETCH(int, httpStatus);
        QFETCH(QString, fragment);
        // postRaw sends the bytes exactly as given, which is how malformed JSON reaches the
        // server.
        const auto r = m_client->postRaw(path, body, m_aliceKey);
        QCOMPARE(r.status, httpStatus);
        QCOMPARE(r.body.value(QStringLiteral("status")).toInt(-1), 0);
        QVERIFY2(r.body.value(QStringLiteral("message")).toString().contains(fragment), r.raw.constData());
    }

    void fullSession()
    {
        ApiClient &c = *m_client;
        QCOMPARE(c.post(QStringLiteral("/check_url"), {{QStringLiteral("app_type"), QStringLiteral("quorvel")}})
                     .body.value(QStringLiteral("database_name")).toString(),
                 QStringLiteral("quorvel"));
        // signIn goes through authenticate, and its key is separate from m_aliceKey.
        const QString key = c.signIn(QStringLiteral("alice"), QStringLiteral("alice-pass-1"));
        QVERIFY(!key.isEmpty());
        QCOMPARE(c.get(QStringLiteral("/projects"), key).status, 200);
        QCOMPARE(c.post(QStringLiteral("/tasks"), {{QStringLiteral("project_id"), 1}}, key).status, 200);
        auto details = c.post(QStringLiteral("/task_details"), {{QStringLiteral("task_id"), 1}}, key);
        QCOMPARE(details.status, 200);
        // Before any upload the task has no timesheet, so last_timesheet_id is JSON null.
        QVERIFY(details.body.value(QStringLiteral("data")).toObject().value(QStringLiteral("last_timesheet_id")).isNull());
        QCOMPARE(details.body.value(QStringLiteral("data")).toObject().value(QStringLiteral("description")).toString(),
                 QStringLiteral("Sketch the screens"));

        // A session started at 11:00 with screenshots every 5 minutes: 0, 5, ..., 30 minutes.
        const qint64 start = at(0, -3600) + 10;
        // timesheet_id 0 opens a new timesheet, and the answer returns its id.
        auto first = upload(uploadBody(1, 0, 0, start), key);
        QCOMPARE(first.status, 200);
        const qint64 timesheet = first.body.value(QStringLiteral("timesheet_id")).toInteger();
        QVERIFY(timesheet > 0);
        for (int minute = 5; minute <= 30; minute += 5) {
            auto r = upload(uploadBody(1, timesheet, minute, start + minute * 60), key);
            QCOMPARE(r.status, 200);
            QCOMPARE(r.body.value(QStringLiteral("timesheet_id")).toInteger(), timesheet);
            // Each later capture comes five minutes after the one before, so each one reports five
            // tracked minutes.
            QCOMPARE(r.body.value(QStringLiteral("tracked_minutes")).toInt(), 5);
        }
        QCOMPARE(count(QStringLiteral("timesheets")), 1);
        // One opening upload plus six follow-ups make seven uploads, each with one PNG file.
        QCOMPARE(count(QStringLiteral("uploads")), 7);
        QCOMPARE(pngFiles(), 7);

        const auto projects = c.get(QStringLiteral("/projects"), key).body;
        const QJsonObject apollo = projects.value(QStringLiteral("projects")).toArray().at(0).toObject();
        // Six five-minute intervals make 30 minutes, shown as 0.5 hours today, this week and this
        // month.
        QCOMPARE(apollo.value(QStringLiteral("hours_today")).toDouble(), 0.5);
        QCOMPARE(apollo.value(QStringLiteral("hours_this_week")).toDouble(), 0.5);
        QCOMPARE(projects.value(QStringLiteral("total_monthly_hours")).toDouble(), 0.5);
        const auto tasks = c.post(QStringLiteral("/tasks"), {{QStringLiteral("project_id"), 1}}, key).body;
        QCOMPARE(tasks.value(QStringLiteral("hours_today")).toDouble(), 0.5);
        QCOMPARE(tasks.value(QStringLiteral("hours_this_month")).toDouble(), 0.5);
        for (const QJsonValue &t : tasks.value(QStringLiteral("tasks")).toArray())
            QCOMPARE(t.toObject().value(QStringLiteral("hours_today")).toDouble(),
                     t.toObject().value(QStringLiteral("id")).toInt() == 1 ? 0.5 : 0.0);
        details = c.post(QStringLiteral("/task_details"), {{QStringLiteral("task_id"), 1}}, key);
        const QJsonObject d = details.body.value(QStringLiteral("data")).toObject();
        // task_details reports whole minutes, not hours.
        QCOMPARE(d.value(QStringLiteral("time_spent_today")).toInt(), 30);
        QCOMPARE(d.value(QStringLiteral("time_spent_weekly")).toInt(), 30);
        QCOMPARE(d.value(QStringLiteral("last_timesheet_id")).toInteger(), timesheet);
        // Bob's figures do not move.
        QCOMPARE(c.get(QStringLiteral("/projects"), m_bobKey).body.value(QStringLiteral("total_monthly_hours")).toDouble(), 0.0);

        const auto out = c.get(QStringLiteral("/logout"), key);
        QCOMPARE(out.status, 200);
        QCOMPARE(out.body.value(QStringLiteral("status")).toInt(), 1);
        // After logout the presented key is refused, and so is a second logout with it.
        QCOMPARE(c.get(QStringLiteral("/projects"), key).status, 401);
        QCOMPARE(c.get(QStringLiteral("/logout"), key).status, 401);
        // Only the presented key was revoked.
        QCOMPARE(c.get(QStringLiteral("/projects"), m_aliceKey).status, 200);
    }

    void hoursFollowTheLocalCalendar()
    {
        // Wednesday 15 May: one 10-minute session today, one yesterday (Tuesday), one on
        // Monday 13 May, one on Sunday 12 May (last week) and one on 2 May (this month).
        const QList<QPair<qint64, int>> sessions = {{at(0, -7200), 10}, {at(-1), 10}, {at(-2), 10}, {at(-3), 10}, {at(-13), 10}};
        for (const auto &[start, minutes] : sessions) {
            // Every session is on task 2 of Apollo.
            auto r = upload(uploadBody(2, 0, 0, start), m_aliceKey);
            QCOMPARE(r.status, 200);
            const qint64 ts = r.body.value(QStringLiteral("timesheet_id")).toInteger();
            // An opening upload plus captures at 5 and 10 minutes gives 10 tracked minutes per
            // session.
            for (int m = 5; m <= minutes; m += 5)
                QCOMPARE(upload(uploadBody(2, ts, m, start + m * 60), m_aliceKey).status, 200);
        }
        const auto tasks = m_client->post(QStringLiteral("/tasks"), {{QStringLiteral("project_id"), 1}}, m_aliceKey).body;
        // Today holds only 10 minutes: 10/60 is 0.1667, answered as 0.17.
        QCOMPARE(tasks.value(QStringLiteral("hours_today")).toDouble(), 0.17);
        // The week starts on Monday 13 May, so today, Tuesday and Monday give 30 minutes, or 0.5
        // hours; Sunday belongs to the week before.
        QCOMPARE(tasks.value(QStringLiteral("hours_this_week")).toDouble(), 0.5);
        // All five sessions fall in May: 50 minutes is 0.8333, answered as 0.83.
        QCOMPARE(tasks.value(QStringLiteral("hours_this_month")).toDouble(), 0.83);
        const auto details = m_client->post(QStringLiteral("/task_details"), {{QStringLiteral("task_id"), 2}}, m_aliceKey)
                                 .body.value(QStringLiteral("data")).toObject();
        QCOMPARE(details.value(QStringLiteral("time_spent_today")).toInt(), 10);
        QCOMPARE(details.value(QStringLiteral("time_spent_weekly")).toInt(), 30);

        // The same figures a day later: Thursday's today is empty, the week keeps growing.
        Clock::useVirtualTime(now().addDays(1));
        const auto later = m_client->post(QStringLiteral("/tasks"), {{QStringLiteral("project_id"), 1}}, m_aliceKey).body;
        QCOMPARE(later.value(QStringLiteral("hours_today")).toDouble(), 0.0);
        // Thursday is in the same week, so the weekly figure stays at 0.5 hours.
        QCOMPARE(later.value(QStringLiteral("hours_this_week")).toDouble(), 0.5);
    }

    void lateUploadsCountWhateverOrderTheyArriveIn()
    {
        // Captures every 5 minutes from 11:00; the three in the middle failed while offline and
        // are replayed after the one at 11:20 went through.
        const qint64 start = at(0, -3600);
        auto r = upload(uploadBody(1, 0, 0, start), m_aliceKey);
        const qint64 ts = r.body.value(QStringLiteral("timesheet_id")).toInteger();
        // The capture at 11:20 arrives while those at 11:05, 11:10 and 11:15 are still missing.
        r = upload(uploadBody(1, ts, 20, start + 1200), m_aliceKey);
        QCOMPARE(r.body.value(QStringLiteral("tracked_minutes")).toInt(), 11); // one gap, for now
        // Replays 11:10, 11:05 and 11:15 in that order, each at k times five minutes after 11:00.
        for (int k : {2, 1, 3}) {
            r = upload(uploadBody(1, ts, 5 * k, start + 300 * k), m_aliceKey);
            QCOMPARE(r.status, 200);
        }
        // The last replayed capture (11:15) sits between 11:10 and 11:20: five minutes.
        QCOMPARE(r.body.value(QStringLiteral("tracked_minutes")).toInt(), 5);
        const auto d = m_client->post(QStringLiteral("/task_details"), {{QStringLiteral("task_id"), 1}}, m_aliceKey)
                           .body.value(QStringLiteral("data")).toObject();
        // With all five captures in, the four five-minute intervals add up to 20 minutes.
        QCOMPARE(d.value(QStringLiteral("time_spent_today")).toInt(), 20);
        QString e;
        // The timesheet total and the sum of per-upload minutes must agree at 20.
        QCOMPARE(m_db->value(QStringLiteral("SELECT tracked_minutes FROM timesheets WHERE id = ?"), {ts}, &e)->toInt(), 20);
        QCOMPARE(m_db->value(QStringLiteral("SELECT SUM(tracked_minutes) FROM uploads"), {}, &e)->toInt(), 20);
    }

    void uploadStoresImagesAndActivity()
    {
        // With timesheet 0, the stored description is "Timer started".
        QJsonObject body = uploadBody(1, 0, 0, at(0));
        const QByteArray left = ServerTestData::png(8, 6, Qt::red);
        const QByteArray right = ServerTestData::png(5, 4, Qt::blue);
        // Two images of different sizes and colours, so each stored file can be matched to the
        // image it came from.
        body[QStringLiteral("screenshot_image")] = QJsonArray{QString::fromLatin1(left.toBase64()),
                                                              QString::fromLatin1(right.toBase64())};
        body[QStringLiteral("active_url")] = QStringLiteral("https://example.org/page");
        // One monitor number per image, in the same order.
        body[QStringLiteral("monitor_numbers")] = QJsonArray{1, 2};
        body[QStringLiteral("capture_mode")] = QStringLiteral("individual");
        body[QStringLiteral("active_monitor")] = 2;
        const auto r = upload(body, m_aliceKey);
        QCOMPARE(r.status, 200);
        QCOMPARE(r.body.value(QStringLiteral("screenshots")).toInt(), 2);

        QString e;
        auto q = m_db->run(QStringLiteral("SELECT keystroke_count, mouseclick_count, mouse_movement_pixels, active_app,"
                                          " active_window_title, active_url, idle_time_seconds, active_time_seconds,"
                                          " description, capture_mode, active_monitor, time_captured FROM uploads"),
                           {}, &e);
        QVERIFY(q && q->next());
        QCOMPARE(q->value(0).toInt(), 12);
        QCOMPARE(q->value(1).toInt(), 3);
        QCOMPARE(q->value(2).toInt(), 450);
        QCOMPARE(q->value(3).toString(), QStringLiteral("editor"));
        QCOMPARE(q->value(4).toString(), QStringLiteral("notes.txt - editor"));
        QCOMPARE(q->value(5).toString(), QStringLiteral("https://example.org/page"));
        QCOMPARE(q->value(6).toInt(), 20);
        QCOMPARE(q->value(7).toInt(), 280);
        QCOMPARE(q->value(8).toString(), QStringLiteral("Timer started"));
        QCOMPARE(q->value(9).toString(), QStringLiteral("individual"));
        QCOMPARE(q->value(10).toInt(), 2);
        // time_captured is stored as the Unix seconds that were sent, here today's noon.
        QCOMPARE(q->value(11).toLongLong(), at(0));

        // Ordered by id, so the files come back in the order the images were sent.
        auto files = m_db->run(QStringLiteral("SELECT file_name, monitor_number, width, height FROM screenshots ORDER BY id"), {}, &e);
        QVERIFY(files);
        QList<QByteArray> expected = {left, right};
        for (int i = 0; i < 2; ++i) {
            QVERIFY(files->next());
            QFile f(m_db->screenshotDir() + QLatin1Char('/') + files->value(0).toString());
            QVERIFY2(f.open(QIODevice::ReadOnly), qPrintable(f.fileName()));
            // The file must hold exactly the decoded bytes that were sent.
            QCOMPARE(f.readAll(), expected[i]);
            // 0x0077 covers every group and other permission bit of QFileDevice, so none of them
            // may be set.
            QCOMPARE(int(f.permissions() & 0x0077), 0);
            QCOMPARE(files->value(1).toInt(), i + 1);
            QCOMPARE(files->value(2).toInt(), i == 0 ? 8 : 5);
        }
    }

    void badUploadsStoreNothing_data()
    {
        QTest::addColumn<QJsonObject>("body");
        QTest::addColumn<int>("httpStatus");
        QTest::addColumn<QString>("fragment");
        const QJsonObject good = uploadBody(1, 0, 0, at(0));
        // One row for each member of the good body, with that member removed; the message must
        // name the member in quotes.
        for (const QString &key : good.keys()) {
            QJsonObject b = good;
            b.remove(key);
            QTest::addRow("missing %s", qPrintable(key)) << b << 400 << QStringLiteral("\"%1\"").arg(key);
        }
        const auto with = [&](const QString &key, const QJsonValue &v) {
            QJsonObject b = good;
            b[key] = v;
            return b;
        };
        QTest::newRow("task_id as text") << with(QStringLiteral("task_id"), QStringLiteral("1")) << 400 << QStringLiteral("\"task_id\"");
        QTest::newRow("timesheet_id negative") << with(QStringLiteral("timesheet_id"), -1) << 400 << QStringLiteral("\"timesheet_id\"");
        QTest::newRow("keystrokes fractional") << with(QStringLiteral("keystroke_count"), 1.5) << 400 << QStringLiteral("\"keystroke_count\"");
        QTest::newRow("active_url a number") << with(QStringLiteral("active_url"), 5) << 400 << QStringLiteral("\"active_url\"");
        // description must be text and null is refused, unlike active_url, which the good body
        // already sends as null.
        QTest::newRow("description null") << with(QStringLiteral("description"), QJsonValue::Null) << 400 << QStringLiteral("\"description\"");
        QTest::newRow("images not an array") << with(QStringLiteral("screenshot_image"), ServerTestData::pngBase64()) << 400
                                             << QStringLiteral("\"screenshot_image\"");
        QTest::newRow("no images") << with(QStringLiteral("screenshot_image"), QJsonArray()) << 400 << QStringLiteral("at least one");
        QTest::newRow("image not text") << with(QStringLiteral("screenshot_image"), QJsonArray{ServerTestData::pngBase64(), 5}) << 400
                                        << QStringLiteral("screenshot_image[1]");
        QTest::newRow("image not base64") << with(QStringLiteral("screenshot_image"), QJsonArray{QStringLiteral("%%%")}) << 400
                                          << QStringLiteral("screenshot_image[0]");
        // Valid base64 that does not decode to a PNG is refused with a message about PNG.
        QTest::newRow("image base64 of text")
            << with(QStringLiteral("screenshot_image"), QJsonArray{QString::fromLatin1(QByteArray("not a png").toBase64())}) << 400
            << QStringLiteral("PNG");
        // Two monitor numbers against the single image in the good body.
        QJsonObject monitors = with(QStringLiteral("monitor_numbers"), QJsonArray{1, 2});
        QTest::newRow("monitor numbers do not match images") << monitors << 400 << QStringLiteral("\"monitor_numbers\"");
        QTest::newRow("capture_mode not text") << with(QStringLiteral("capture_mode"), 1) << 400 << QStringLiteral("\"capture_mode\"");
        // From here on, the rows are well formed but refer to records that do not exist or are not
        // Alice's.
        QTest::newRow("unknown task") << with(QStringLiteral("task_id"), 99) << 404 << QStringLiteral("99");
        QTest::newRow("another user's task") << with(QStringLiteral("task_id"), 3) << 403 << QStringLiteral("3");
        QTest::newRow("unknown timesheet") << with(QStringLiteral("timesheet_id"), 77) << 404 << QStringLiteral("77");
    }
    void badUploadsStoreNothing()
    {
        QFETCH(QJsonObject, body);
        QFETCH(int, httpStatus);
        QFETCH(QString, fragment);
        const auto r = upload(body, m_aliceKey);
        QCOMPARE(r.status, httpStatus);
        QCOMPARE(r.body.value(QStringLiteral("status")).toInt(-1), 0);
        QVERIFY2(r.body.value(QStringLiteral("message")).toString().contains(fragment), r.raw.constData());
        // Whatever the error, nothing is written: no timesheet, no upload, no screenshot row and
        // no file.
        QCOMPARE(count(QStringLiteral("timesheets")), 0);
        QCOMPARE(count(QStringLiteral("uploads")), 0);
        QCOMPARE(count(QStringLiteral("screenshots")), 0);
        QCOMPARE(pngFiles(), 0);
    }

    void timesheetMustBelongToUserAndTask()
    {
        // Task 2 is assigned to both Alice and Bob.
        const auto bobs = upload(uploadBody(2, 0, 0, at(0)), m_bobKey);
        QCOMPARE(bobs.status, 200);
        const qint64 bobSheet = bobs.body.value(QStringLiteral("timesheet_id")).toInteger();
        const auto alices = upload(uploadBody(1, 0, 0, at(0)), m_aliceKey);
        const qint64 aliceSheet = alices.body.value(QStringLiteral("timesheet_id")).toInteger();
        QVERIFY(bobSheet != aliceSheet);

        // Task 2 is Alice's too, but Bob's timesheet is not hers.
        auto r = upload(uploadBody(2, bobSheet, 5, at(0, 300)), m_aliceKey);
        QCOMPARE(r.status, 403);
        // Her own timesheet, but for task 1, not task 2.
        r = upload(uploadBody(2, aliceSheet, 5, at(0, 300)), m_aliceKey);
        // 409: the timesheet is hers but belongs to task 1, and the message names its id.
        QCOMPARE(r.status, 409);
        QVERIFY(r.body.value(QStringLiteral("message")).toString().contains(QString::number(aliceSheet)));
        // Only the two opening uploads were stored; both refused uploads left nothing behind.
        QCOMPARE(count(QStringLiteral("uploads")), 2);
        QCOMPARE(pngFiles(), 2);
    }

    void settingsAndHashFollowTheAdministrator()
    {
        const auto s = m_client->get(QStringLiteral("/settings"), m_aliceKey);
        QCOMPARE(s.status, 200);
        QCOMPARE(s.body.value(QStringLiteral("status")).toInt(), 1);
        // These are the values in force while the administrator has changed nothing.
        QCOMPARE(s.body.value(QStringLiteral("screenshot_time_interval")), QJsonValue(5));
        QCOMPARE(s.body.value(QStringLiteral("is_random_screenshot")), QJsonValue(false));
        QCOMPARE(s.body.value(QStringLiteral("idle_threshold")), QJsonValue(5));
        QCOMPARE(s.body.value(QStringLiteral("capture_mode")), QJsonValue(QStringLiteral("all")));
        const QJsonValue hash = m_client->get(QStringLiteral("/settings/check"), m_aliceKey).body.value(QStringLiteral("hash"));
        QVERIFY(JsonIsInteger(hash));
        // Settings are shared by all users, so Bob gets the same hash.
        QCOMPARE(m_client->get(QStringLiteral("/settings/check"), m_bobKey).body.value(QStringLiteral("hash")), hash);

        QString e;
        // A setting changed through the test's own connection must change the hash that the next
        // request sees.
        QVERIFY(CaptureSettings(*m_db).set(QStringLiteral("capture_mode"), QStringLiteral("active"), &e));
        const QJsonValue changed = m_client->get(QStringLiteral("/settings/check"), m_aliceKey).body.value(QStringLiteral("hash"));
        QVERIFY(JsonIsInteger(changed));
        QVERIFY(changed != hash);
        QCOMPARE(m_client->get(QStringLiteral("/settings"), m_aliceKey).body.value(QStringLiteral("capture_mode")),
                 QJsonValue(QStringLiteral("active")));
        // Setting the same value again is no change.
        QVERIFY(CaptureSettings(*m_db).set(QStringLiteral("capture_mode"), QStringLiteral("active"), &e));
        QCOMPARE(m_client->get(QStringLiteral("/settings/check"), m_aliceKey).body.value(QStringLiteral("hash")), changed);
    }

    void oversizedBodiesAreRefusedBeforeBuffering_data()
    {
        QTest::addColumn<QByteArray>("head");
        // Each row sends only a head, plus at most one body byte, so the refusal has to come
        // before the server reads the body.
        QTest::newRow("declared length") << QByteArray("POST /quorvel/api/check_url HTTP/1.1\r\nHost: x\r\n"
                                                       "Content-Type: application/json\r\nContent-Length: 67108865\r\n\r\n{");
        QTest::newRow("chunked") << QByteArray("POST /quorvel/api/check_url HTTP/1.1\r\nHost: x\r\n"
                                               "Transfer-Encoding: chunked\r\n\r\n4000001\r\n{");
        QTest::newRow("after a normal request")
            << QByteArray("POST /quorvel/api/check_url HTTP/1.1\r\nHost: x\r\nContent-Length: 2\r\n\r\n{}"
                          "POST /quorvel/api/check_url HTTP/1.1\r\nHost: x\r\nContent-Length: 900000000\r\n\r\n");
    }
    void oversizedBodiesAreRefusedBeforeBuffering()
    {
        QFETCH(QByteArray, head);
        QTcpSocket socket;
        socket.connectToHost(QHostAddress::LocalHost, m_api->port());
        QVERIFY(socket.waitForConnected(5000));
        socket.write(head);
        QByteArray answer;
        QTest::qWaitFor([&] {
            answer += socket.readAll();
            return answer.contains("413 Payload Too Large");
        }, 10000);
        QVERIFY2(answer.contains("HTTP/1.1 413 Payload Too Large"), answer.constData());
        // Either wording is accepted, so the check does not depend on which of the two limits the
        // server applies to check_url.
        QVERIFY(answer.contains("larger than 64 MiB") || answer.contains("larger than 64 KiB"));
        // The server goes on serving.
        QCOMPARE(m_client->get(QStringLiteral("/settings"), m_aliceKey).status, 200);
    }

    void expectContinueIsAnswered()
    {
        // Opens a socket owned by the test object, sends the head and collects output until
        // waitFor appears; the socket is returned still open so the exchange can continue.
        const auto exchange = [this](const QByteArray &head, const QByteArray &waitFor) {
            auto *socket = new QTcpSocket(this);
            socket->connectToHost(QHostAddress::LocalHost, m_api->port());
            socket->waitForConnected(5000);
            socket->write(head);
            QByteArray answer;
            QTest::qWaitFor([&] {
                answer += socket->readAll();
                return answer.contains(waitFor);
            }, 5000);
            return std::pair{socket, answer};
        };
        const QByteArray body = R"({"app_type": "quorvel"})";
        auto [socket, answer] = exchange("POST /quorvel/api/check_url HTTP/1.1\r\nHost: x\r\nExpect: 100-continue\r\n"
                                         "Content-Length: " + QByteArray::number(body.size()) + "\r\n\r\n",
                                         "100 Continue");
        // Only the interim 100 answer may have arrived, with nothing after it yet.
        QVERIFY2(answer.startsWith("HTTP/1.1 100 Continue\r\n\r\n"), answer.constData());
        socket->write(body);
        // A structured binding cannot be captured by a lambda before C++20, so the socket is
        // captured under a new name.
        QTest::qWaitFor([&, s = socket] {
            answer += s->readAll();
            return answer.contains("\"database_name\"");
        }, 5000);
        QVERIFY2(answer.contains("HTTP/1.1 200"), answer.constData());
        // Too large: refused at once, without asking for the body.
        auto [other, refused] = exchange("POST /quorvel/api/check_url HTTP/1.1\r\nHost: x\r\nExpect: 100-continue\r\n"
                                         "Content-Length: 100000000\r\n\r\n",
                                         "413");
        // The refusal is the first answer, with no 100 Continue ahead of it.
        QVERIFY2(refused.startsWith("HTTP/1.1 413"), refused.constData());
        // Both sockets have this as their parent but are freed here, not when the test object goes
        // away.
        delete socket;
        delete other;
    }

    void bodyLimitBoundary()
    {
        // The same guard with a 1 MiB limit: an upload body of exactly the limit is read, one
        // byte more is refused, over a real upload from the HTTP client.
        m_client.reset();
        m_api = std::make_unique<HttpApi>(DatabaseLocation::sqlite(m_dir->path()));
        m_api->setMaxBodyBytes(1024 * 1024);
        QString e;
        QVERIFY2(m_api->listen(QHostAddress::LocalHost, 0, &e), qPrintable(e));
        m_client = std::make_unique<ApiClient>(m_api->port());
        // Compact JSON followed by trailing spaces, which JSON allows, makes a body of exactly
        // 1048576 bytes.
        QByteArray body = QJsonDocument(uploadBody(1, 0, 0, at(0))).toJson(QJsonDocument::Compact);
        body.append(QByteArray(1024 * 1024 - body.size(), ' '));
        const auto r = m_client->postRaw(QStringLiteral("/timesheet/screenshot"), body, m_aliceKey);
        QCOMPARE(r.status, 200);
        QCOMPARE(r.body.value(QStringLiteral("status")).toInt(), 1);
        // Now 1048577 bytes, one over the limit.
        body.append(' ');
        const auto big = m_client->postRaw(QStringLiteral("/timesheet/screenshot"), body, m_aliceKey);
        QCOMPARE(big.status, 413);
        QCOMPARE(big.body.value(QStringLiteral("status")).toInt(-1), 0);
        // Every other request is a small JSON object.
        QByteArray check = R"({"app_type": "quorvel"})";
        // check_url is padded to exactly HttpApi::maxSmallBodyBytes, which must still be accepted
        // after setMaxBodyBytes.
        check.append(QByteArray(HttpApi::maxSmallBodyBytes - check.size(), ' '));
        QCOMPARE(m_client->postRaw(QStringLiteral("/check_url"), check).status, 200);
        check.append(' ');
        QCOMPARE(m_client->postRaw(QStringLiteral("/check_url"), check).status, 413);
    }

    void noSecretReachesTheLog()
    {
        // log collects the lines logged while this test runs.
        LogCapture log;
        const QString key = m_client->signIn(QStringLiteral("alice"), QStringLiteral("alice-pass-1"));
        QVERIFY(!key.isEmpty());
        // A refused sign-in must log the login but not the password that was tried.
        m_client->signIn(QStringLiteral("alice"), QStringLiteral("not-her-password"));
        m_client->get(QStringLiteral("/projects"), key);
        upload(uploadBody(1, 0, 0, at(0)), key);
        m_client->get(QStringLiteral("/logout"), key);
        // Each request is logged with its method, path and status, as the authenticate line shows.
        QVERIFY(log.lines().size() >= 6);
        QVERIFY(log.anyContains(QStringLiteral("POST /quorvel/api/authenticate 200")));
        QVERIFY(log.anyContains(QStringLiteral("Sign-in refused for login \"alice\"")));
        // The whole key, its first and last eight characters, both passwords and the start of the
        // key issued in init must never appear.
        for (const QString &secret : {key, key.left(8), key.right(8), QStringLiteral("alice-pass-1"),
                                      QStringLiteral("not-her-password"), m_aliceKey.left(8)})
            QVERIFY2(!log.anyContains(secret), qPrintable(log.lines().join(QLatin1Char('\n'))));
    }

private:
    // QJsonValue stores every number as a double, so an integer is a double equal to its own
    // integer conversion.
    static bool JsonIsInteger(const QJsonValue &v) { return v.isDouble() && v.toDouble() == double(v.toInteger()); }
};

// Runs under a QCoreApplication, which is enough for the sockets and for the event loop that
// qWaitFor drives.
QTEST_GUILESS_MAIN(TestServerApi)
#include "tst_server_api.moc"
