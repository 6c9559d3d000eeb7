#include "api_test_env.h"

#include "common/clock.h"
#include "platform/http_client.h"
#include "log_capture.h"


using namespace std::chrono_literals;

// The authenticated work-data calls and their common handling.
class TestApiWork : public QObject
{
    Q_OBJECT
    ApiTestEnv env;

    struct Call
    {
        const char *name;
        const char *endpoint;
        const char *method;
        QByteArray body;
        QString failureText; // for statuses other than 200/401; %1 = status
        bool clearsOn401;
    };

    static QList<Call> calls()
    {
        return {
            {"getProjects", "/projects", "GET", {}, "Failed to get projects: %1", true},
            {"getTasks", "/tasks", "POST", "{\"project_id\":7}", "Failed to get tasks", true},
            {"getTaskDetails", "/task_details", "POST", "{\"task_id\":9007199254740993}", "Failed to get task details", true},
            {"getSettings", "/settings", "GET", {}, "Failed to get settings", true},
            {"checkSettingsVersion", "/settings/check", "GET", {}, "Failed to check settings version", false},
        };
    }

    static Call callNamed(const QString &name)
    {
        for (const Call &c : calls())
            if (name == QLatin1String(c.name))
                return c;
        qFatal("unknown call");
    }

    static QCoro::Task<QVariantMap> invoke(const QString &name)
    {
        if (name == "getProjects")
            return ApiService::getProjects();
        if (name == "getTasks")
            return ApiService::getTasks(7);
        if (name == "getTaskDetails")
            return ApiService::getTaskDetails(9007199254740993LL);
        if (name == "getSettings")
            return ApiService::getSettings();
        return ApiService::checkSettingsVersion();
    }

private slots:
    void init() { env.setUp(); }
    void cleanup()
    {
        Clock::useRealTime();
        env.tearDown();
    }

    void requestShape_data()
    {
        QTest::addColumn<QString>("call");
        for (const Call &c : calls())
            QTest::newRow(c.name) << QString::fromLatin1(c.name);
    }

    void requestShape()
    {
        QFETCH(QString, call);
        const Call c = callNamed(call);
        env.signIn("key-abc");
        env.server->setReply(env.url(c.endpoint), HttpTestServer::json("{\"status\":1,\"n\":2,\"r\":2.5,\"list\":[{\"id\":3}]}"));
        const QVariantMap r = env.result(invoke(call));
        QCOMPARE(r.value("success"), QVariant(true));
        QVERIFY(!r.contains("message"));
        const QVariantMap data = r.value("data").toMap();
        QCOMPARE(data.value("n").typeId(), int(QMetaType::LongLong));
        QCOMPARE(data.value("r"), QVariant(2.5));
        QCOMPARE(data.value("list").toList().first().toMap().value("id").toLongLong(), 3LL);

        QCOMPARE(env.server->requests().size(), 1);
        const auto req = env.server->requests().first();
        QCOMPARE(req.method, QByteArray(c.method));
        QCOMPARE(req.path, env.url(c.endpoint));
        QCOMPARE(req.body, c.body);
        QList<std::pair<QByteArray, QByteArray>> ours;
        for (const auto &h : req.headers)
            if (h.first == "Content-Type" || h.first == "Accept" || h.first == "Authorization")
                ours << h;
        const QList<std::pair<QByteArray, QByteArray>> expected{
            {"Content-Type", "application/json"}, {"Accept", "application/json"}, {"Authorization", "Bearer key-abc"}};
        QCOMPARE(ours, expected);
    }

    void outcomes_data()
    {
        QTest::addColumn<QString>("call");
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("message"); // empty: success; ending in ": " = prefix of the message
        QTest::addColumn<bool>("keyKept");
        for (const Call &c : calls()) {
            const auto row = [&](const char *kind, const QString &message, bool kept) {
                QTest::addRow("%s %s", c.name, kind) << QString::fromLatin1(c.name) << QString::fromLatin1(kind) << message << kept;
            };
            const QString other = QString(c.failureText);
            row("200", QString(), true);
            row("401", c.clearsOn401 ? QStringLiteral("Authentication expired. Please login again.") : other, !c.clearsOn401);
            row("403", other.contains("%1") ? other.arg(403) : other, true);
            row("404", other.contains("%1") ? other.arg(404) : other, true);
            row("500", other.contains("%1") ? other.arg(500) : other, true);
            row("204", other.contains("%1") ? other.arg(204) : other, true);
            row("301", other.contains("%1") ? other.arg(301) : other, true);
            row("not-json", "Error: ", true);
            row("array", "Error: ", true);
            row("empty-200", "Error: ", true);
            row("mega-garbage", "Error: ", true);
            row("refused", "Error: ", true);
            row("reset", "Error: ", true);
            row("tls", "Error: ", true);
        }
    }

    void outcomes()
    {
        QFETCH(QString, call);
        QFETCH(QString, kind);
        QFETCH(QString, message);
        QFETCH(bool, keyKept);
        const QString path = env.url(callNamed(call).endpoint);
        QString base = env.server->baseUrl();
        bool numeric = false;
        const int status = kind.toInt(&numeric);
        if (numeric)
            env.server->setReply(path, HttpTestServer::json(status == 200 ? "{\"status\":1}" : "{}", status));
        else if (kind == "not-json")
            env.server->setReply(path, HttpTestServer::json("<html>Bad gateway</html>"));
        else if (kind == "array")
            env.server->setReply(path, HttpTestServer::json("[1,2,3]"));
        else if (kind == "empty-200")
            env.server->setReply(path, HttpTestServer::json(""));
        else if (kind == "mega-garbage") {
            QByteArray junk(1 << 20, '\0');
            for (int i = 0; i < junk.size(); ++i)
                junk[i] = char((i * 7919) % 251);
            env.server->setReply(path, HttpTestServer::json(junk));
        } else if (kind == "refused")
            base = QStringLiteral("http://127.0.0.1:%1").arg(HttpTestServer::closedPort());
        else if (kind == "reset") {
            auto reply = HttpTestServer::json("{\"status\":1,\"pad\":\"" + QByteArray(100000, 'p') + "\"}");
            reply.resetMidBody = true;
            env.server->setReply(path, reply);
        } else if (kind == "tls")
            base = QStringLiteral("https://127.0.0.1:%1").arg(env.server->port());
        env.storeSession(base, "the-key");

        const QVariantMap r = env.result(invoke(call));
        if (message.isEmpty()) {
            QCOMPARE(r.value("success"), QVariant(true));
            QCOMPARE(r.value("data").toMap(), (QVariantMap{{"status", 1}}));
        } else if (message.endsWith(": ")) {
            QCOMPARE(r.value("success"), QVariant(false));
            QVERIFY2(r.value("message").toString().startsWith(message), qPrintable(r.value("message").toString()));
            QVERIFY(r.value("message").toString().size() > message.size());
            QVERIFY(!r.contains("data"));
        } else {
            QCOMPARE(r, ApiTestEnv::fail(message));
        }
        QCOMPARE(PreferencesStore::instance().contains("api_key"), keyKept);
        if (!keyKept) {
            // The next call finds nobody signed in and sends nothing.
            const int sent = env.server->requests().size();
            QCOMPARE(env.result(invoke(call)), ApiTestEnv::fail("Not authenticated"));
            QCOMPARE(env.server->requests().size(), sent);
        }
    }

    void notAuthenticatedSendsNothing_data()
    {
        QTest::addColumn<QString>("call");
        QTest::addColumn<bool>("withUrl");
        for (const Call &c : calls()) {
            QTest::addRow("%s no key", c.name) << QString::fromLatin1(c.name) << true;
            QTest::addRow("%s no url", c.name) << QString::fromLatin1(c.name) << false;
        }
    }

    void notAuthenticatedSendsNothing()
    {
        QFETCH(QString, call);
        QFETCH(bool, withUrl);
        if (withUrl)
            env.storeSession(env.server->baseUrl());
        else
            PreferencesStore::instance().setValue("api_key", "k");
        QCOMPARE(env.result(invoke(call)), ApiTestEnv::fail("Not authenticated"));
        QCOMPARE(env.server->requests().size(), 0);
    }

    void unparsableBaseUrlIsAnError()
    {
        env.storeSession("http://exa mple.org", "k");
        const QVariantMap r = env.result(ApiService::getSettings());
        QCOMPARE(r.value("success"), QVariant(false));
        QVERIFY(r.value("message").toString().startsWith("Error: "));
    }

    void projectsLogLines()
    {
        env.signIn("zz-key");
        env.server->setReply(env.url("/projects"), HttpTestServer::json("{\"status\":1,\"projects\":[]}"));
        LogCapture log;
        env.result(ApiService::getProjects());
        const QStringList expected{
            "Getting projects - baseUrl: " + env.server->baseUrl() + ", apiKey: ...",
            "Calling API: " + env.server->baseUrl() + "/quorvel/api/projects",
            "Response status: 200",
            "Response body: {\"status\":1,\"projects\":[]}",
        };
        QStringList seen;
        for (const QString &l : log.lines())
            if (l.startsWith("Getting projects") || l.startsWith("Calling API") || l.startsWith("Response "))
                seen << l;
        QCOMPARE(seen, expected);

        PreferencesStore::instance().reload();
        PreferencesStore::instance().remove("api_key");
        log.clear();
        env.result(ApiService::getProjects());
        QVERIFY(log.contains("Getting projects - baseUrl: " + env.server->baseUrl() + ", apiKey: null..."));

        env.signIn("zz-key");
        env.server->setReply(env.url("/projects"), HttpTestServer::json("nope"));
        log.clear();
        const QVariantMap r = env.result(ApiService::getProjects());
        QVERIFY(log.contains("Exception in getProjects: " + r.value("message").toString().mid(7)));
    }

    void emptyProjectsAnswerIsValid()
    {
        env.signIn();
        env.server->setReply(env.url("/projects"), HttpTestServer::json("{}"));
        const QVariantMap r = env.result(ApiService::getProjects());
        QCOMPARE(r, (QVariantMap{{"success", true}, {"data", QVariantMap{}}}));
    }

    // A server that takes the request and never answers: the call fails at the request's deadline.
    void hangingServerFailsAtTheDeadline()
    {
        Clock::useVirtualTime();
        env.signIn();
        HttpTestServer::Reply silent;
        silent.neverAnswer = true;
        env.server->setReply(env.url("/settings"), silent);
        PendingTask<QVariantMap> result(ApiService::getSettings());
        QVERIFY(env.server->waitForRequests(1));
        QTest::qWait(20);
        Clock::advance(Http::deadlineFor(0) - 1s);
        QVERIFY(!result.done());
        Clock::advance(1s);
        QVERIFY(result.wait(2000));
        QCOMPARE(result.value().value("success"), QVariant(false));
        QVERIFY(result.value().value("message").toString().startsWith("Error: "));
        QVERIFY(result.value().value("message").toString().contains("timed out"));
        QVERIFY(PreferencesStore::instance().contains("api_key"));
    }

    void hangingServerCheckFailsAsConnectionFailure()
    {
        Clock::useVirtualTime();
        HttpTestServer::Reply silent;
        silent.neverAnswer = true;
        env.server->setReply(env.url("/check_url"), silent);
        PendingTask<QVariantMap> result(ApiService::checkUrl(env.server->baseUrl()));
        QVERIFY(env.server->waitForRequests(1));
        QTest::qWait(20);
        Clock::advance(Http::deadlineFor(1024)); // past the deadline of the check's small body
        QVERIFY(result.wait(2000));
        QCOMPARE(result.value().value("status"), QVariant(0));
        QVERIFY(result.value().value("message").toString().startsWith("Connection failed: "));
    }

    void stopTimerSendsNothing()
    {
        QCOMPARE(env.result(ApiService::stopTimer()), ApiTestEnv::fail("Not authenticated"));
        // Unreachable server: still acknowledged locally.
        env.storeSession(QStringLiteral("http://127.0.0.1:%1").arg(HttpTestServer::closedPort()), "k");
        QCOMPARE(env.result(ApiService::stopTimer()), (QVariantMap{{"success", true}, {"message", "Timer stopped"}}));
        QCOMPARE(env.server->requests().size(), 0);
    }

    void clearSessionDuringAFlightDoesNotTouchIt()
    {
        env.signIn("flying-key");
        HttpTestServer::Reply slow = HttpTestServer::json("{\"status\":1}");
        slow.delayMs = 200;
        env.server->setReply(env.url("/settings"), slow);
        PendingTask<QVariantMap> result(ApiService::getSettings());
        QVERIFY(env.server->waitForRequests(1));
        QVERIFY(awaitTask(ApiService::clearSession()));
        QVERIFY(result.wait(3000));
        QCOMPARE(result.value().value("success"), QVariant(true));
        QCOMPARE(env.server->requests().first().header("Authorization"), QByteArray("Bearer flying-key"));
    }
};

QTEST_GUILESS_MAIN(TestApiWork)
#include "tst_api_work.moc"
