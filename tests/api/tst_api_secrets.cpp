#include "api_test_env.h"

#include "log_capture.h"

// No log line may show a character run of the password, the access token or the API key.
class TestApiSecrets : public QObject
{
    Q_OBJECT
    ApiTestEnv env;

    static const inline QString password = QStringLiteral("pa55-W0RD-xyz");
    static const inline QString token = QStringLiteral("SeCrEtToKeN-4242");

    // Every run of 5 characters of the secret counts as a trace.
    static QStringList traces(const QString &secret)
    {
        QStringList parts;
        for (int i = 0; i + 5 <= secret.size(); ++i)
            parts << secret.mid(i, 5);
        return parts;
    }

private slots:
    void init() { env.setUp(); }
    void cleanup() { env.tearDown(); }

    void noSecretReachesTheLog()
    {
        LogCapture log;
        const QString base = env.server->baseUrl();
        env.server->setReply(env.url("/check_url"), HttpTestServer::json("{\"status\":1,\"database_name\":\"demo\"}"));
        QCOMPARE(env.result(ApiService::checkUrl(base)).value("data").toMap().value("status"), QVariant(1));
        QVERIFY(awaitTask(ApiService::saveUrl(base)));
        QVERIFY(awaitTask(ApiService::saveDatabaseName("demo")));

        // A refused sign-in whose answer echoes the token anyway, then an accepted one.
        env.server->enqueueReply(env.url("/authenticate"),
                                 HttpTestServer::json(("{\"status\":0,\"message\":\"no\",\"access_token\":\"" + token + "\"}").toUtf8()));
        env.server->enqueueReply(env.url("/authenticate"),
                                 HttpTestServer::json(("{ \"status\" : 1 , \"access_token\" : \"" + token + "\" }").toUtf8()));
        QCOMPARE(env.result(ApiService::authenticate("worker", password)).value("success"), QVariant(false));
        QCOMPARE(env.result(ApiService::authenticate("worker", password)).value("success"), QVariant(true));
        // The token written with an escape, so its text differs from its value.
        env.server->enqueueReply(env.url("/authenticate"),
                                 HttpTestServer::json(("{\"status\":1,\"access_token\":\"\\u0053" + token.mid(1) + "\"}").toUtf8()));
        QCOMPARE(env.result(ApiService::authenticate("worker", password)).value("success"), QVariant(true));
        QCOMPARE(PreferencesStore::instance().value("api_key").toString(), token);
        // An unparsable sign-in answer that holds the token.
        env.server->enqueueReply(env.url("/authenticate"),
                                 HttpTestServer::json(("{\"access_token\": \"" + token + "\", oops").toUtf8()));
        env.result(ApiService::authenticate("worker", password));
        QVERIFY(awaitTask(ApiService::saveApiKey(token)));

        PreferencesStore::instance().reload(); // forces the key to be loaded (and its loading logged)
        for (const char *path : {"/projects", "/tasks", "/task_details", "/settings", "/settings/check", "/timesheet/screenshot"})
            env.server->setReply(env.url(path), HttpTestServer::json("{\"status\":1,\"timesheet_id\":3}"));
        QCOMPARE(env.result(ApiService::getProjects()).value("success"), QVariant(true));
        QCOMPARE(env.result(ApiService::getTasks(1)).value("success"), QVariant(true));
        QCOMPARE(env.result(ApiService::getTaskDetails(2)).value("success"), QVariant(true));
        QCOMPARE(env.result(ApiService::getSettings()).value("success"), QVariant(true));
        QCOMPARE(env.result(ApiService::checkSettingsVersion()).value("success"), QVariant(true));
        QCOMPARE(env.result(ApiService::stopTimer()).value("success"), QVariant(true));
        ScreenshotUpload upload;
        upload.screenshotImages = {QByteArrayLiteral("AAAA")};
        QCOMPARE(env.result(ApiService::uploadScreenshot(upload)).value("success"), QVariant(true));

        // 401 on the settings check keeps the key; on the settings it drops it.
        env.server->setReply(env.url("/settings/check"), HttpTestServer::json("{}", 401));
        env.result(ApiService::checkSettingsVersion());
        env.server->setReply(env.url("/settings"), HttpTestServer::json("{}", 401));
        QCOMPARE(env.result(ApiService::getSettings()).value("message"), QVariant("Authentication expired. Please login again."));

        // Sign in again and sign out.
        env.server->setReply(env.url("/authenticate"),
                             HttpTestServer::json(("{\"status\":1,\"access_token\":\"" + token + "\"}").toUtf8()));
        QCOMPARE(env.result(ApiService::authenticate("worker", password)).value("success"), QVariant(true));
        env.server->setReply(env.url("/logout"), HttpTestServer::json("{}"));
        QCOMPARE(env.result(ApiService::logout()).value("message"), QVariant("Logged out successfully"));

        // The secrets did travel on the wire...
        bool sawBearer = false, sawPassword = false;
        for (const auto &req : env.server->requests()) {
            sawBearer = sawBearer || req.header("Authorization") == ("Bearer " + token).toUtf8();
            sawPassword = sawPassword || req.body.contains(password.toUtf8());
        }
        QVERIFY(sawBearer && sawPassword);
        // ...but never into the log.
        QVERIFY(log.lines().size() > 30);
        for (const QString &secret : {password, token})
            for (const QString &piece : traces(secret))
                for (const QString &line : log.lines())
                    QVERIFY2(!line.contains(piece), qPrintable(QStringLiteral("\"%1\" in: %2").arg(piece, line)));
    }
};

QTEST_GUILESS_MAIN(TestApiSecrets)
#include "tst_api_secrets.moc"
