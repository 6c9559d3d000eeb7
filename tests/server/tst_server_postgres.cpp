#include <QtTest>

#include "api_client.h"
#include "database.h"
#include "organisation.h"
#include "password_hasher.h"
#include "postgres_server.h"
#include "raw_http.h"
#include "server_child.h"
#include "server_test_data.h"

#include <QJsonArray>
#include <QProcess>
#include <QSqlQuery>

#include <memory>

using ServerTestData::uploadBody;

// The server on a real PostgreSQL database (a cluster the test starts with initdb and pg_ctl),
// run as two quorvel-server processes sharing that database and one screenshot directory, the
// way an organisation that outgrew one machine runs it.
class TestServerPostgres : public QObject
{
    Q_OBJECT

    PostgresServer m_postgres;

    static qint64 scalar(Database &db, const QString &sql)
    {
        QString e;
        const auto v = db.value(sql, {}, &e);
        return v ? v->toLongLong() : -1;
    }

private slots:
    void initTestCase()
    {
        QString error;
        QVERIFY2(m_postgres.start(&error), qPrintable(error));
    }

    void twoServersUpgradeAnEmptyDatabaseAtOnce()
    {
        // Both processes find no schema and create it: one waits for the other's upgrade.
        QString error;
        QVERIFY2(m_postgres.createDatabase(QStringLiteral("fresh"), &error), qPrintable(error));
        QTemporaryDir data;
        std::vector<std::unique_ptr<QProcess>> runs;
        for (int i = 0; i < 2; ++i) {
            runs.push_back(std::make_unique<QProcess>());
            runs.back()->start(ServerChild::program(), {QStringLiteral("--data"), data.path(), QStringLiteral("--database"),
                                                        m_postgres.url(QStringLiteral("fresh")), QStringLiteral("settings")});
        }
        for (auto &r : runs) {
            QVERIFY(r->waitForFinished(30000));
            QVERIFY2(r->exitCode() == 0, r->readAllStandardError().constData());
            QVERIFY(r->readAllStandardOutput().contains("screenshot_time_interval = 5"));
        }
    }

    void aPasswordInTheUrlIsRefused()
    {
        QProcess p;
        p.start(ServerChild::program(), {QStringLiteral("--database"),
                                         QStringLiteral("postgresql://quorvel:secret@127.0.0.1:%1/quorvel").arg(m_postgres.port()),
                                         QStringLiteral("list")});
        QVERIFY(p.waitForFinished(30000));
        QCOMPARE(p.exitCode(), 1);
        const QByteArray err = p.readAllStandardError();
        QVERIFY2(err.contains("password file") && !err.contains("secret"), err.constData());
    }

    void twoServersShareOneDatabase()
    {
        // Three people, each with two sessions at once (two devices), the first sent to one server
        // and the second to the other; every upload is also sent again to the other server at the
        // same moment (an answer lost, the retry landing elsewhere). Both copies get the same answer,
        // the database ends with each capture once, and overlapping sessions count each minute once.
        QTemporaryDir shared; // the screenshot directory both servers write: shared storage
        ServerChild first({m_postgres.url(), shared.path(), true});
        ServerChild second({m_postgres.url(), shared.path(), false});
        QStringList logins{QStringLiteral("alice")};
        {
            Database db;
            QString e;
            QVERIFY2(db.open(*DatabaseLocation::parse(m_postgres.url(), shared.path(), &e), &e), qPrintable(e));
            Organisation org(db);
            for (const QString &login : {QStringLiteral("bob"), QStringLiteral("carol")}) {
                const qint64 id = org.addUser(login, {}, QStringLiteral("pass-of-") + login, &e);
                QVERIFY2(id && org.assign(id, 1, &e), qPrintable(e));
                logins << login;
            }
        }
        QString error;
        QVERIFY2(first.start({}, &error), qPrintable(error));
        QVERIFY2(second.start({}, &error), qPrintable(error));
        const QList<quint16> ports{first.port(), second.port()};

        // A key issued by one server is good on the other.
        QMap<QString, QByteArray> keys;
        for (qsizetype i = 0; i < logins.size(); ++i) {
            const QString password = logins[i] == QLatin1String("alice") ? QStringLiteral("alice-pass-1")
                                                                          : QStringLiteral("pass-of-") + logins[i];
            keys[logins[i]] = ApiClient(ports[i % 2]).signIn(logins[i], password).toLatin1();
            QVERIFY(!keys[logins[i]].isEmpty());
        }

        constexpr int captures = 8;
        const qint64 start = (QDateTime::currentSecsSinceEpoch() - 3 * 3600) / 60 * 60;
        std::vector<std::unique_ptr<RawHttp>> toServer[2];
        for (int s = 0; s < 2; ++s)
            for (qsizetype u = 0; u < logins.size() * 2; ++u)
                toServer[s].push_back(std::make_unique<RawHttp>(ports[s]));
        QMap<QPair<QString, int>, qint64> timesheets;
        for (int k = 0; k < captures; ++k) {
            for (qsizetype u = 0; u < logins.size(); ++u) {
                for (int device = 0; device < 2; ++device) {
                    const auto session = qMakePair(logins[u], device);
                    QJsonObject body = uploadBody(1, timesheets.value(session), k * 5, start + device * 7 + k * 300);
                    body[QStringLiteral("screenshot_image")] =
                        QJsonArray{ServerTestData::pngBase64(4, 3, QColor(int(u) * 40, device * 100, k * 20))};
                    const QByteArray request = postRequest("/quorvel/api/timesheet/screenshot",
                                                           QJsonDocument(body).toJson(QJsonDocument::Compact),
                                                           "Authorization: Bearer " + keys[logins[u]] + "\r\n");
                    // The session's own server and, at the same moment, the other one.
                    RawHttp &own = *toServer[device][size_t(u * 2 + device)];
                    RawHttp &other = *toServer[1 - device][size_t(u * 2 + device)];
                    own.send(request);
                    other.send(request);
                    const auto a = own.answer(30000);
                    const auto b = other.answer(30000);
                    QCOMPARE(a.status, 200);
                    QCOMPARE(b.status, 200);
                    QCOMPARE(a.body, b.body);
                    timesheets[session] = QJsonDocument::fromJson(a.body).object().value(QStringLiteral("timesheet_id")).toInteger();
                }
            }
        }

        Database db;
        QString e;
        QVERIFY2(db.open(*DatabaseLocation::parse(m_postgres.url(), shared.path(), &e), &e), qPrintable(e));
        const qint64 expected = logins.size() * 2 * captures;
        QCOMPARE(scalar(db, QStringLiteral("SELECT COUNT(*) FROM uploads")), expected);
        QCOMPARE(scalar(db, QStringLiteral("SELECT COUNT(DISTINCT (user_id, time_captured)) FROM uploads")), expected);
        QCOMPARE(scalar(db, QStringLiteral("SELECT COUNT(*) FROM screenshots")), expected);
        QCOMPARE(ServerTestData::pngFilesUnder(shared.path() + QStringLiteral("/screenshots")), int(expected));
        QCOMPARE(scalar(db, QStringLiteral("SELECT COUNT(*) FROM timesheets")), logins.size() * 2);
        // Two devices over the same 35 minutes: 35 minutes each person, not 70.
        for (const QString &login : std::as_const(logins)) {
            const auto shown = first.admin({QStringLiteral("report"), login});
            QCOMPARE(shown.exitCode, 0);
            QVERIFY2(shown.out.contains(QStringLiteral("Total tracked: 0:35")), qPrintable(shown.out + shown.err));
            QVERIFY2(shown.out.contains(QStringLiteral("overlapped 0:35 with other timesheets of %1").arg(login)),
                     qPrintable(shown.out));
        }
        QCOMPARE(scalar(db, QStringLiteral("SELECT COUNT(*) FROM credits")), logins.size() * 35);
    }

    void aRestartedDatabaseIsReachedAgain()
    {
        // The database server restarts under a running quorvel-server: its workers' connections
        // are gone, and the next requests open new ones.
        QTemporaryDir data;
        QString error;
        QVERIFY2(m_postgres.createDatabase(QStringLiteral("restart"), &error), qPrintable(error));
        ServerChild server({m_postgres.url(QStringLiteral("restart")), data.path(), true});
        QVERIFY2(server.start({}, &error), qPrintable(error));
        ApiClient client(server.port());
        const QString key = client.signIn(QStringLiteral("alice"), QStringLiteral("alice-pass-1"), QStringLiteral("restart"));
        QVERIFY(!key.isEmpty());
        for (int i = 0; i < 8; ++i) // every worker has its connection
            QCOMPARE(client.get(QStringLiteral("/settings"), key).status, 200);
        QVERIFY2(m_postgres.restart(&error), qPrintable(error));
        // A request may meet a dead connection once per worker; then all is answered again.
        int answered = 0;
        for (int i = 0; i < 16; ++i)
            answered += client.get(QStringLiteral("/settings"), key).status == 200;
        QVERIFY2(answered >= 8, qPrintable(QString::number(answered) + server.output()));
        QCOMPARE(client.get(QStringLiteral("/settings"), key).status, 200);
        QCOMPARE(client.post(QStringLiteral("/timesheet/screenshot"), uploadBody(1, 0, 0, QDateTime::currentSecsSinceEpoch() - 60), key).status, 200);
    }

    void administrationWorksOnPostgres()
    {
        // The commands an administrator runs, against the shared database.
        QTemporaryDir data;
        QString error;
        QVERIFY2(m_postgres.createDatabase(QStringLiteral("admin"), &error), qPrintable(error));
        ServerChild server({m_postgres.url(QStringLiteral("admin")), data.path(), true});
        const auto run = [&](const QStringList &args) {
            const auto r = server.admin(args);
            [&] { QVERIFY2(r.exitCode == 0, qPrintable(r.err)); }();
            return r.out;
        };
        run({QStringLiteral("add-project"), QStringLiteral("Zeus")});
        run({QStringLiteral("add-stage"), QStringLiteral("2"), QStringLiteral("Doing")});
        run({QStringLiteral("add-task"), QStringLiteral("2"), QStringLiteral("1"), QStringLiteral("Zeus work")});
        QVERIFY(run({QStringLiteral("assign-project"), QStringLiteral("alice"), QStringLiteral("2")}).contains(QStringLiteral("Assigned 1 task(s)")));
        QVERIFY(run({QStringLiteral("assign-project"), QStringLiteral("alice"), QStringLiteral("2")}).contains(QStringLiteral("Assigned 0 task(s)")));
        run({QStringLiteral("set-setting"), QStringLiteral("screenshot_time_interval"), QStringLiteral("0.5")});
        QVERIFY(run({QStringLiteral("settings")}).contains(QStringLiteral("screenshot_time_interval = 0.5")));
        const QString listed = run({QStringLiteral("list")});
        QVERIFY2(listed.contains(QStringLiteral("task 2  \"Zeus work\"  stage 1  assigned: alice")), qPrintable(listed));
        QVERIFY(server.start({}, &error));
        ApiClient client(server.port());
        const QString key = client.signIn(QStringLiteral("alice"), QStringLiteral("alice-pass-1"), QStringLiteral("admin"));
        QVERIFY(!key.isEmpty());
        const auto projects = client.get(QStringLiteral("/projects"), key);
        QCOMPARE(projects.status, 200);
        QCOMPARE(projects.body.value(QStringLiteral("projects")).toArray().size(), 2);
        QCOMPARE(client.post(QStringLiteral("/tasks"), {{QStringLiteral("project_id"), 2}}, key).status, 200);
        QCOMPARE(client.post(QStringLiteral("/task_details"), {{QStringLiteral("task_id"), 2}}, key).status, 200);
        QCOMPARE(client.get(QStringLiteral("/logout"), key).status, 200);
        QCOMPARE(client.get(QStringLiteral("/projects"), key).status, 401);
    }
};

QTEST_GUILESS_MAIN(TestServerPostgres)
#include "tst_server_postgres.moc"
