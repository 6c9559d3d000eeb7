#include "api_test_env.h"

#include "log_capture.h"

class TestApiSession : public QObject
{
    Q_OBJECT
    ApiTestEnv env;

private slots:
    void init() { env.setUp(); }
    void cleanup() { env.tearDown(); }

    void normalizeUrl_data()
    {
        QTest::addColumn<QString>("input");
        QTest::addColumn<QString>("expected");
        QTest::newRow("bare host") << "tracker.example.org" << "https://tracker.example.org";
        QTest::newRow("http with port") << "http://10.0.0.5:8069" << "http://10.0.0.5:8069";
        QTest::newRow("https kept") << "https://x.org/" << "https://x.org/";
        QTest::newRow("capital scheme") << "HTTP://X.org" << "https://HTTP://X.org";
        QTest::newRow("spaces kept") << " x.org " << "https:// x.org ";
        QTest::newRow("empty") << "" << "https://";
    }

    void normalizeUrl()
    {
        QFETCH(QString, input);
        QFETCH(QString, expected);
        QCOMPARE(ApiService::normalizeUrl(input), expected);
        QVERIFY(awaitTask(ApiService::saveUrl(input)));
        PreferencesStore::instance().reload();
        QCOMPARE(PreferencesStore::instance().value("base_url").toString(), expected);
        QCOMPARE(awaitTask(ApiService::getBaseUrl()).value(), std::optional<QString>(expected));
    }

    void emptyStoreMeansNoSession()
    {
        LogCapture log;
        QCOMPARE(*awaitTask(ApiService::getBaseUrl()), std::nullopt);
        QCOMPARE(*awaitTask(ApiService::getDatabaseName()), std::nullopt);
        QCOMPARE(*awaitTask(ApiService::getApiKey()), std::nullopt);
        QVERIFY(log.contains("Loaded API key from prefs: null..."));
    }

    void clearSessionRemovesOnlyTheKey()
    {
        QVERIFY(awaitTask(ApiService::saveUrl("host.example")));
        QVERIFY(awaitTask(ApiService::saveDatabaseName("db1")));
        QVERIFY(awaitTask(ApiService::saveApiKey("k-1")));
        QCOMPARE(*awaitTask(ApiService::getApiKey()), std::optional<QString>("k-1"));
        QVERIFY(awaitTask(ApiService::clearSession()));
        QVERIFY(!PreferencesStore::instance().contains("api_key"));
        LogCapture log;
        QCOMPARE(*awaitTask(ApiService::getApiKey()), std::nullopt);
        QVERIFY(log.contains("Loaded API key from prefs: null...")); // read the store again
        QCOMPARE(*awaitTask(ApiService::getBaseUrl()), std::optional<QString>("https://host.example"));
        QCOMPARE(*awaitTask(ApiService::getDatabaseName()), std::optional<QString>("db1"));
    }

    void storedKeyIsLoadedOnceAndNeverLogged()
    {
        env.storeSession("https://h", "SeCrEt-key-77");
        LogCapture log;
        QCOMPARE(*awaitTask(ApiService::getApiKey()), std::optional<QString>("SeCrEt-key-77"));
        QCOMPARE(*awaitTask(ApiService::getApiKey()), std::optional<QString>("SeCrEt-key-77"));
        QCOMPARE(log.lines(), QStringList{"Loaded API key from prefs: ..."});
        // A non-null cached value is used without consulting the store again.
        PreferencesStore::instance().remove("api_key");
        QCOMPARE(*awaitTask(ApiService::getApiKey()), std::optional<QString>("SeCrEt-key-77"));
    }

    void wrongTypedSessionValuesReadAsAbsent_data()
    {
        QTest::addColumn<QVariant>("stored");
        QTest::newRow("number") << QVariant(12);
        QTest::newRow("bool") << QVariant(true);
        QTest::newRow("list") << QVariant(QVariantList{"a"});
        QTest::newRow("map") << QVariant(QVariantMap{{"a", 1}});
        QTest::newRow("null") << QVariant::fromValue(nullptr);
    }

    void wrongTypedSessionValuesReadAsAbsent()
    {
        QFETCH(QVariant, stored);
        for (const char *key : {"base_url", "database_name", "api_key"})
            PreferencesStore::instance().setValue(key, stored);
        PreferencesStore::instance().reload();
        QCOMPARE(*awaitTask(ApiService::getBaseUrl()), std::nullopt);
        QCOMPARE(*awaitTask(ApiService::getDatabaseName()), std::nullopt);
        QCOMPARE(*awaitTask(ApiService::getApiKey()), std::nullopt);
        QCOMPARE(env.result(ApiService::getProjects()), ApiTestEnv::fail("Not authenticated"));
        QCOMPARE(env.server->requests().size(), 0);
    }

    void corruptPreferencesFileStartsSignedOut()
    {
        const QString dir = env.home->path() + "/config/quorvel";
        QDir().mkpath(dir);
        QFile f(dir + "/preferences.json");
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("{\"base_url\": \"https://x\", \"api_key\": \"abc");
        f.close();
        PreferencesStore::instance().reload();
        QCOMPARE(*awaitTask(ApiService::getBaseUrl()), std::nullopt);
        QCOMPARE(env.result(ApiService::getSettings()), ApiTestEnv::fail("Not authenticated"));
    }

    void trailingSlashGivesDoubleSlash()
    {
        // The URL text keeps the double slash; Qt's HTTP stack merges it in the request line.
        env.storeSession(env.server->baseUrl() + "/", "k");
        env.server->setReply("/quorvel/api/projects", HttpTestServer::json("{}"));
        LogCapture log;
        const QVariantMap r = env.result(ApiService::getProjects());
        QVERIFY(log.contains("Calling API: " + env.server->baseUrl() + "//quorvel/api/projects"));
        QVERIFY2(r.value("success").toBool(), qPrintable(r.value("message").toString()));
    }

    void headersAreLoggedWithoutTheKey()
    {
        env.signIn("abcdefgh");
        env.server->setReply(env.url("/settings"), HttpTestServer::json("{}"));
        LogCapture log;
        env.result(ApiService::getSettings());
        QVERIFY(log.contains("Added Bearer token to headers: ..."));
        QVERIFY(log.contains("Request headers: {Content-Type: application/json, Accept: application/json, Authorization: Bearer ...}"));
    }
};

QTEST_GUILESS_MAIN(TestApiSession)
#include "tst_api_session.moc"
