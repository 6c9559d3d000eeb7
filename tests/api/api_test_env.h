#pragma once

#include <QLoggingCategory>
#include <QTemporaryDir>
#include <QtTest>

#include "http_test_server.h"
#include "platform/preferences_store.h"
#include "services/api_service.h"

#include <memory>

// Per-test surroundings of the API tests: a private HOME and config directory, an empty
// session cache and a fresh scripted server.
struct ApiTestEnv
{
    std::unique_ptr<QTemporaryDir> home;
    std::unique_ptr<HttpTestServer> server;

    void setUp()
    {
        home = std::make_unique<QTemporaryDir>();
        qputenv("HOME", home->path().toUtf8());
        qputenv("XDG_CONFIG_HOME", (home->path() + QStringLiteral("/config")).toUtf8());
        PreferencesStore::instance().reload();
        server = std::make_unique<HttpTestServer>();
        // Tracing on: the tests read its lines and check that none holds a secret.
        QLoggingCategory::setFilterRules(QStringLiteral("quorvel.api.debug=true"));
    }

    void tearDown()
    {
        QLoggingCategory::setFilterRules(QString());
        server.reset();
        home.reset();
    }

    // Stores a session as an earlier run of the program would have left it.
    void storeSession(const QString &baseUrl, const QString &apiKey = QString(), const QString &db = QStringLiteral("demo"))
    {
        auto &store = PreferencesStore::instance();
        store.setValue(QStringLiteral("base_url"), baseUrl);
        store.setValue(QStringLiteral("database_name"), db);
        if (!apiKey.isEmpty())
            store.setValue(QStringLiteral("api_key"), apiKey);
        PreferencesStore::instance().reload();
    }

    void signIn(const QString &apiKey = QStringLiteral("key-123")) { storeSession(server->baseUrl(), apiKey); }

    QString url(const QString &endpoint) const { return QStringLiteral("/quorvel/api") + endpoint; }

    static QVariantMap result(QCoro::Task<QVariantMap> task, int timeoutMs = 15000)
    {
        const auto r = awaitTask(std::move(task), timeoutMs);
        if (!r)
            qWarning("call did not complete in time");
        return r.value_or(QVariantMap{{QStringLiteral("timeout"), true}});
    }

    // A typed call's result in its log form ({success, data} or {success, message}) and its
    // error kind.
    struct Outcome
    {
        QVariantMap map;
        std::optional<ApiErrorKind> errorKind;
    };
    template <typename T>
    static QCoro::Task<Outcome> outcomeOf(QCoro::Task<ApiResult<T>> task)
    {
        const ApiResult<T> result = co_await std::move(task);
        co_return Outcome{result.logObject().toVariantMap(), result.errorKind()};
    }
    static Outcome outcome(QCoro::Task<Outcome> task, int timeoutMs = 15000)
    {
        const auto r = awaitTask(std::move(task), timeoutMs);
        if (!r)
            qWarning("call did not complete in time");
        return r.value_or(Outcome{QVariantMap{{QStringLiteral("timeout"), true}}, std::nullopt});
    }
    template <typename T>
    static QVariantMap result(QCoro::Task<ApiResult<T>> task, int timeoutMs = 15000)
    {
        return outcome(outcomeOf(std::move(task)), timeoutMs).map;
    }

    static QVariantMap fail(const QString &message)
    {
        return {{QStringLiteral("success"), false}, {QStringLiteral("message"), message}};
    }
};
