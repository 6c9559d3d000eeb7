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

    static QCoro::Task<ApiTestEnv::Outcome> invoke(const QString &name)
    {
        if (name == "getProjects")
            return ApiTestEnv::outcomeOf(ApiService::getProjects());
        if (name == "getTasks")
            return ApiTestEnv::outcomeOf(ApiService::getTasks(7));
        if (name == "getTaskDetails")
            return ApiTestEnv::outcomeOf(ApiService::getTaskDetails(9007199254740993LL));
        if (name == "getSettings")
            return ApiTestEnv::outcomeOf(ApiService::getSettings());
        return ApiTestEnv::outcomeOf(ApiService::checkSettingsVersion());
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
        const QVariantMap r = env.outcome(invoke(call)).map;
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
        QTest::addColumn<int>("errorKind"); // -1: none
        using K = ApiErrorKind;
        for (const Call &c : calls()) {
            const auto row = [&](const char *kind, const QString &message, bool kept, std::optional<K> error) {
                QTest::addRow("%s %s", c.name, kind) << QString::fromLatin1(c.name) << QString::fromLatin1(kind) << message
                                                     << kept << (error ? int(*error) : -1);
            };
            const QString other = QString(c.failureText);
            row("200", QString(), true, std::nullopt);
            row("401", c.clearsOn401 ? QStringLiteral("Authentication expired. Please login again.") : other, !c.clearsOn401,
                c.clearsOn401 ? K::SessionExpired : K::Server);
            row("403", other.contains("%1") ? other.arg(403) : other, true, K::Server);
            row("404", other.contains("%1") ? other.arg(404) : other, true, K::Server);
            row("500", other.contains("%1") ? other.arg(500) : other, true, K::Server);
            row("204", other.contains("%1") ? other.arg(204) : other, true, K::Server);
            row("301", other.contains("%1") ? other.arg(301) : other, true, K::Server);
            row("not-json", "Error: ", true, K::MalformedAnswer);
            row("array", "Error: ", true, K::MalformedAnswer);
            row("empty-200", "Error: ", true, K::MalformedAnswer);
            row("mega-garbage", "Error: ", true, K::MalformedAnswer);
            row("refused", "Error: ", true, K::Network);
            row("reset", "Error: ", true, K::Network);
            row("tls", "Error: ", true, K::Network);
        }
    }

    void outcomes()
    {
        QFETCH(QString, call);
        QFETCH(QString, kind);
        QFETCH(QString, message);
        QFETCH(bool, keyKept);
        QFETCH(int, errorKind);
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

        const ApiTestEnv::Outcome outcome = env.outcome(invoke(call));
        const QVariantMap &r = outcome.map;
        QCOMPARE(outcome.errorKind ? int(*outcome.errorKind) : -1, errorKind);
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
            const ApiTestEnv::Outcome again = env.outcome(invoke(call));
            QCOMPARE(again.map, ApiTestEnv::fail("Not authenticated"));
            QCOMPARE(again.errorKind, std::optional(ApiErrorKind::NotSignedIn));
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
        const ApiTestEnv::Outcome outcome = env.outcome(invoke(call));
        QCOMPARE(outcome.map, ApiTestEnv::fail("Not authenticated"));
        QCOMPARE(outcome.errorKind, std::optional(ApiErrorKind::NotSignedIn));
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

    // Request and answer tracing is at the debug level, off by default; failures still show.
    void tracingIsOffByDefault()
    {
        QLoggingCategory::setFilterRules(QString());
        env.signIn();
        env.server->setReply(env.url("/projects"), HttpTestServer::json("{\"status\":1,\"projects\":[]}"));
        LogCapture log;
        QVERIFY(env.result(ApiService::getProjects()).value("success").toBool());
        for (const char *trace : {"Getting projects", "Calling API", "Request headers", "Added Bearer token", "Response status", "Response body"})
            QVERIFY2(!log.anyContains(QLatin1String(trace)), trace);

        env.server->setReply(env.url("/projects"), HttpTestServer::json("nope"));
        QVERIFY(!env.result(ApiService::getProjects()).value("success").toBool());
        QVERIFY(log.anyContains("Exception in getProjects: "));
    }

    void unreadableDetailsAreAMalformedAnswer()
    {
        env.signIn();
        env.server->setReply(env.url("/task_details"), HttpTestServer::json(R"({"status":1,"data":{"time_spent_today":2.5}})"));
        const auto r = awaitTask(ApiService::getTaskDetails(3));
        QVERIFY(r);
        QCOMPARE(r->errorKind(), std::optional(ApiErrorKind::MalformedAnswer));
        QCOMPARE(r->message(), QStringLiteral("Error loading task details: time_spent_today is not a whole number of minutes: 2.5"));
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
        PendingTask<ApiResult<CaptureSettings>> result(ApiService::getSettings());
        QVERIFY(env.server->waitForRequests(1));
        QTest::qWait(20);
        Clock::advance(Http::deadlineFor(0) - 1s);
        QVERIFY(!result.done());
        Clock::advance(1s);
        QVERIFY(result.wait(2000));
        QCOMPARE(result.value().errorKind(), std::optional(ApiErrorKind::Network));
        QVERIFY(result.value().message().startsWith("Error: "));
        QVERIFY(result.value().message().contains("timed out"));
        QVERIFY(PreferencesStore::instance().contains("api_key"));
    }

    void hangingServerCheckFailsAsConnectionFailure()
    {
        Clock::useVirtualTime();
        HttpTestServer::Reply silent;
        silent.neverAnswer = true;
        env.server->setReply(env.url("/check_url"), silent);
        PendingTask<ApiResult<ServerCheck>> result(ApiService::checkUrl(env.server->baseUrl()));
        QVERIFY(env.server->waitForRequests(1));
        QTest::qWait(20);
        Clock::advance(Http::deadlineFor(1024)); // past the deadline of the check's small body
        QVERIFY(result.wait(2000));
        QCOMPARE(result.value().errorKind(), std::optional(ApiErrorKind::Network));
        QVERIFY(result.value().message().startsWith("Connection failed: "));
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
        PendingTask<ApiResult<CaptureSettings>> result(ApiService::getSettings());
        QVERIFY(env.server->waitForRequests(1));
        QVERIFY(awaitTask(ApiService::clearSession()));
        QVERIFY(result.wait(3000));
        QVERIFY(result.value().isSuccess());
        QCOMPARE(env.server->requests().first().header("Authorization"), QByteArray("Bearer flying-key"));
    }
};

QTEST_GUILESS_MAIN(TestApiWork)
#include "tst_api_work.moc"
