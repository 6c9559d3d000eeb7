#include "api_test_env.h"

#include "log_capture.h"


// Server check, sign-in and sign-out.
class TestApiAuth : public QObject
{
    Q_OBJECT
    ApiTestEnv env;

private slots:
    void init() { env.setUp(); }
    void cleanup() { env.tearDown(); }

    void checkUrlSendsTheCheckRequest()
    {
        env.server->setReply(env.url("/check_url"), HttpTestServer::json("{\"status\":1,\"database_name\":\"prod\"}"));
        LogCapture log;
        const auto r = awaitTask(ApiService::checkUrl(env.server->baseUrl()));
        QVERIFY(r && r->isSuccess());
        QVERIFY(r->value().accepted);
        QCOMPARE(r->value().databaseName, std::optional<QString>("prod"));
        const auto req = env.server->requests().first();
        QCOMPARE(req.method, QByteArray("POST"));
        QCOMPARE(req.path, env.url("/check_url"));
        QCOMPARE(req.body, QByteArray("{\"app_type\":\"quorvel\"}"));
        QCOMPARE(req.header("Content-Type"), QByteArray("application/json"));
        QCOMPARE(req.header("Accept"), QByteArray("application/json"));
        QVERIFY(!req.hasHeader("Authorization"));
        QVERIFY(log.contains("Response status: 200"));
        QVERIFY(log.contains("Response body: {\"status\":1,\"database_name\":\"prod\"}"));
        // Nothing is stored by the check.
        QVERIFY(!PreferencesStore::instance().contains("base_url"));
    }

    void checkUrlOutcomes_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<bool>("answered"); // the server's own answer, not accepted
        QTest::addColumn<QString>("message");
        QTest::newRow("refused by the server") << 200 << QByteArray("{\"status\":0,\"message\":\"Module disabled\"}")
                                               << true << "Module disabled";
        QTest::newRow("accepted as a real, no database") << 200 << QByteArray("{\"status\":1.0,\"database_name\":7}")
                                                         << true << "";
        QTest::newRow("404") << 404 << QByteArray("nope") << false
                             << "Quorvel API not found. Please ensure the module is installed.";
        QTest::newRow("500") << 500 << QByteArray("{}") << false << "Server error: 500";
        QTest::newRow("301") << 301 << QByteArray() << false << "Server error: 301";
        QTest::newRow("204") << 204 << QByteArray() << false << "Server error: 204";
    }

    void checkUrlOutcomes()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(bool, answered);
        QFETCH(QString, message);
        env.server->setReply(env.url("/check_url"), HttpTestServer::json(body, status));
        const auto r = awaitTask(ApiService::checkUrl(env.server->baseUrl()));
        QVERIFY(r);
        QCOMPARE(r->isSuccess(), answered);
        if (answered) {
            // A real 1.0 is accepted; a database name that is no text is none.
            QCOMPARE(r->value().accepted, status == 200 && message.isEmpty());
            QVERIFY(!r->value().databaseName);
            QCOMPARE(r->value().message, message);
        } else {
            QCOMPARE(r->errorKind(), std::optional(ApiErrorKind::Server));
            QCOMPARE(r->message(), message);
        }
    }

    // The worker reads one sentence after "Connection failed: "; the technical text is logged.
    void checkUrlFailures_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("sentence");
        QTest::addColumn<QString>("logged"); // part of the technical text the log keeps
        const QString notQuorvel = QStringLiteral("The address answered, but not as a Quorvel server does; check the address.");
        const QString secure = QStringLiteral("A secure (https) connection could not be made.");
        QTest::newRow("not json") << "garbage" << notQuorvel << "";
        QTest::newRow("array") << "array" << notQuorvel << "";
        QTest::newRow("empty 200") << "empty" << notQuorvel << "";
        QTest::newRow("megabyte of garbage") << "mega" << notQuorvel << "";
        QTest::newRow("connection refused") << "refused"
                                            << "Nothing answers at this address; check the address and its port number."
                                            << "refused";
        QTest::newRow("reset mid-answer") << "reset"
                                          << "The server closed the connection before it answered; try again in a moment."
                                          << "";
        QTest::newRow("tls failure, typed without scheme")
            << "tls"
            << secure + " The server may answer on http:// instead: type http:// in front of the address."
            << "SSL";
        QTest::newRow("tls failure, https typed") << "https" << secure << "SSL";
        QTest::newRow("bad address") << "address" << "This is not a server address; type one such as tracker.example.com."
                                     << "Invalid URL";
    }

    void checkUrlFailures()
    {
        QFETCH(QString, kind);
        QFETCH(QString, sentence);
        QFETCH(QString, logged);
        QString address = env.server->baseUrl();
        const QString path = env.url("/check_url");
        if (kind == "garbage")
            env.server->setReply(path, HttpTestServer::json("<html>oops</html>"));
        else if (kind == "array")
            env.server->setReply(path, HttpTestServer::json("[{\"status\":1}]"));
        else if (kind == "empty")
            env.server->setReply(path, HttpTestServer::json(""));
        else if (kind == "mega")
            env.server->setReply(path, HttpTestServer::json(QByteArray(1 << 20, '\x9c')));
        else if (kind == "refused")
            address = QStringLiteral("http://127.0.0.1:%1").arg(HttpTestServer::closedPort());
        else if (kind == "reset") {
            auto reply = HttpTestServer::json(QByteArray(100000, ' ') + "{\"status\":1}");
            reply.resetMidBody = true;
            env.server->setReply(path, reply);
        } else if (kind == "tls")
            address = QStringLiteral("127.0.0.1:%1").arg(env.server->port()); // becomes https://
        else if (kind == "https")
            address = QStringLiteral("https://127.0.0.1:%1").arg(env.server->port());
        else
            address = QStringLiteral("http://exa mple.org");
        LogCapture log;
        const QVariantMap r = env.result(ApiService::checkUrl(address));
        QCOMPARE(r.value("success"), QVariant(false));
        QCOMPARE(r.value("message").toString(), QStringLiteral("Connection failed: ") + sentence);
        QVERIFY(log.anyContains("Error in checkUrl: "));
        QVERIFY2(log.anyContains(logged), qPrintable(logged));
        // Never downgraded behind the worker's back: no plain request after the https one.
        if (kind == "tls" || kind == "https")
            QCOMPARE(env.server->requests().size(), 0);
    }

    void authenticateSendsCredentialsAndStoresTheKey()
    {
        env.storeSession(env.server->baseUrl(), QString(), "prod db");
        env.server->setReply(env.url("/authenticate"),
                             HttpTestServer::json("{\"status\":1,\"access_token\":\"tok-XYZ\",\"uid\":5}"));
        LogCapture log;
        const QVariantMap r = env.result(ApiService::authenticate(" alice ", "p\"w d"));
        QCOMPARE(r.value("success"), QVariant(true));
        QCOMPARE(r.value("data").toMap().value("access_token"), QVariant("tok-XYZ"));
        QVERIFY(!r.contains("message"));
        const auto req = env.server->requests().first();
        QCOMPARE(req.method, QByteArray("POST"));
        QCOMPARE(req.path, env.url("/authenticate"));
        QCOMPARE(req.body, QByteArray("{\"db\":\"prod db\",\"login\":\" alice \",\"password\":\"p\\\"w d\"}"));
        QVERIFY(!req.hasHeader("Authorization"));
        QCOMPARE(PreferencesStore::instance().value("api_key").toString(), QStringLiteral("tok-XYZ"));
        QCOMPARE(*awaitTask(ApiService::getApiKey()), std::optional<QString>("tok-XYZ"));
        QVERIFY(log.contains("Auth Response status: 200"));
        QVERIFY(log.contains("Auth Response body: {\"status\":1,\"access_token\":\"...\",\"uid\":5}"));
        QVERIFY(log.contains("Auth response data: {access_token: ..., status: 1, uid: 5}"));
        QVERIFY(log.contains("Saving API key: ..."));
    }

    void authenticateOutcomes_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("message");
        QTest::newRow("refused with message") << 200 << QByteArray("{\"status\":0,\"message\":\"Account locked\"}") << "Account locked";
        QTest::newRow("refused without message") << 200 << QByteArray("{\"status\":0}") << "Authentication failed";
        QTest::newRow("status 1 without token") << 200 << QByteArray("{\"status\":1,\"message\":\"No token\"}") << "No token";
        QTest::newRow("status 1 null token") << 200 << QByteArray("{\"status\":1,\"access_token\":null}") << "Authentication failed";
        QTest::newRow("status 1 numeric token") << 200 << QByteArray("{\"status\":1,\"access_token\":12}") << "Authentication failed";
        QTest::newRow("status as text") << 200 << QByteArray("{\"status\":\"1\",\"access_token\":\"t\"}") << "Authentication failed";
        QTest::newRow("401 access error") << 401 << QByteArray("{\"detail\":\"AccessError\"}") << "Invalid credentials or user does not exist";
        QTest::newRow("403 other detail") << 403 << QByteArray("{\"detail\":\"Locked\"}") << "Invalid credentials or user does not exist";
        QTest::newRow("403 not json") << 403 << QByteArray("<h1>Forbidden</h1>") << "Invalid credentials or user does not exist";
        QTest::newRow("401 empty") << 401 << QByteArray() << "Invalid credentials or user does not exist";
        QTest::newRow("500") << 500 << QByteArray("{}") << "Server error: 500";
        QTest::newRow("204") << 204 << QByteArray() << "Server error: 204";
        QTest::newRow("301") << 301 << QByteArray() << "Server error: 301";
    }

    void authenticateOutcomes()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(QString, message);
        env.storeSession(env.server->baseUrl());
        env.server->setReply(env.url("/authenticate"), HttpTestServer::json(body, status));
        QCOMPARE(env.result(ApiService::authenticate("u", "p")), ApiTestEnv::fail(message));
        QVERIFY(!PreferencesStore::instance().contains("api_key"));
    }

    void authenticateRefusalIsLogged()
    {
        env.storeSession(env.server->baseUrl());
        env.server->setReply(env.url("/authenticate"), HttpTestServer::json("{\"status\":0,\"message\":\"Bad\"}"));
        LogCapture log;
        env.result(ApiService::authenticate("u", "p"));
        QVERIFY(log.contains("Auth failed - status: 0, message: Bad"));
    }

    void authenticateFailures_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::newRow("not json") << "garbage";
        QTest::newRow("array") << "array";
        QTest::newRow("empty") << "empty";
        QTest::newRow("refused") << "refused";
        QTest::newRow("reset") << "reset";
    }

    void authenticateFailures()
    {
        QFETCH(QString, kind);
        QString base = env.server->baseUrl();
        const QString path = env.url("/authenticate");
        if (kind == "garbage")
            env.server->setReply(path, HttpTestServer::json("\x01\x02 not json"));
        else if (kind == "array")
            env.server->setReply(path, HttpTestServer::json("[{\"status\":1,\"access_token\":\"t\"}]"));
        else if (kind == "empty")
            env.server->setReply(path, HttpTestServer::json(""));
        else if (kind == "refused")
            base = QStringLiteral("http://127.0.0.1:%1").arg(HttpTestServer::closedPort());
        else {
            auto reply = HttpTestServer::json("{\"status\":1,\"access_token\":\"" + QByteArray(200000, 'k') + "\"}");
            reply.resetMidBody = true;
            env.server->setReply(path, reply);
        }
        env.storeSession(base);
        LogCapture log;
        const QVariantMap r = env.result(ApiService::authenticate("u", "p"));
        QCOMPARE(r.value("success"), QVariant(false));
        QVERIFY2(r.value("message").toString().startsWith("Connection failed: "), qPrintable(r.value("message").toString()));
        QVERIFY(log.anyContains("Error in authenticate: "));
        QVERIFY(!PreferencesStore::instance().contains("api_key"));
    }

    void authenticateNeedsUrlAndDatabase()
    {
        QCOMPARE(env.result(ApiService::authenticate("u", "p")), ApiTestEnv::fail("URL or database not configured"));
        QVERIFY(awaitTask(ApiService::saveUrl(env.server->baseUrl())));
        QCOMPARE(env.result(ApiService::authenticate("u", "p")), ApiTestEnv::fail("URL or database not configured"));
        QCOMPARE(env.server->requests().size(), 0);
    }

    void logoutOutcomes_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("message");
        QTest::newRow("200") << "200" << "Logged out successfully";
        QTest::newRow("500") << "500" << "Logged out locally";
        QTest::newRow("401") << "401" << "Logged out locally";
        QTest::newRow("unreachable") << "refused" << "Logged out locally";
        QTest::newRow("reset") << "reset" << "Logged out locally";
    }

    void logoutOutcomes()
    {
        QFETCH(QString, kind);
        QFETCH(QString, message);
        QString base = env.server->baseUrl();
        if (kind == "refused") {
            base = QStringLiteral("http://127.0.0.1:%1").arg(HttpTestServer::closedPort());
        } else if (kind == "reset") {
            auto reply = HttpTestServer::json(QByteArray(100000, 'x'));
            reply.resetMidBody = true;
            env.server->setReply(env.url("/logout"), reply);
        } else {
            env.server->setReply(env.url("/logout"), HttpTestServer::json("not even json", kind.toInt()));
        }
        env.storeSession(base, "key-to-drop", "db9");
        const QVariantMap r = env.result(ApiService::logout());
        QCOMPARE(r, (QVariantMap{{"success", true}, {"message", message}}));
        QVERIFY(!PreferencesStore::instance().contains("api_key"));
        QCOMPARE(*awaitTask(ApiService::getApiKey()), std::nullopt);
        QCOMPARE(*awaitTask(ApiService::getBaseUrl()), std::optional<QString>(base));
        QCOMPARE(*awaitTask(ApiService::getDatabaseName()), std::optional<QString>("db9"));
        if (kind != "refused") {
            const auto req = env.server->requests().first();
            QCOMPARE(req.method, QByteArray("GET"));
            QCOMPARE(req.path, env.url("/logout"));
            QCOMPARE(req.header("Authorization"), QByteArray("Bearer key-to-drop"));
            QVERIFY(req.body.isEmpty());
        }
    }

    void logoutWithoutKeySendsNothing()
    {
        env.storeSession(env.server->baseUrl());
        QCOMPARE(env.result(ApiService::logout()), (QVariantMap{{"success", true}, {"message", "Already logged out"}}));
        PreferencesStore::instance().reload();
        PreferencesStore::instance().remove("base_url");
        PreferencesStore::instance().setValue("api_key", "k");
        QCOMPARE(env.result(ApiService::logout()), (QVariantMap{{"success", true}, {"message", "Already logged out"}}));
        QVERIFY(PreferencesStore::instance().contains("api_key"));
        QCOMPARE(env.server->requests().size(), 0);
    }
};

QTEST_GUILESS_MAIN(TestApiAuth)
#include "tst_api_auth.moc"
