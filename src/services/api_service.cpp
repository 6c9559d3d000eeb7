#include "services/api_service.h"

#include "services/api_session_store.h"

// The session's entry points, kept in ApiSessionStore (the calls are in api_endpoints.cpp).

// ---- Session ----

QCoro::Task<> ApiService::saveUrl(const QString &url)
{
    ApiSessionStore::instance().saveUrl(normalizeUrl(url));
    co_return;
}

QCoro::Task<> ApiService::saveDatabaseName(const QString &name)
{
    ApiSessionStore::instance().saveDatabaseName(name);
    co_return;
}

QCoro::Task<> ApiService::saveApiKey(const QString &key)
{
    co_await ApiSessionStore::instance().saveApiKey(key);
}

QCoro::Task<std::optional<QString>> ApiService::getBaseUrl()
{
    co_return ApiSessionStore::instance().baseUrl();
}

QCoro::Task<std::optional<QString>> ApiService::getDatabaseName()
{
    co_return ApiSessionStore::instance().databaseName();
}

QCoro::Task<std::optional<QString>> ApiService::getApiKey()
{
    co_return co_await ApiSessionStore::instance().apiKey();
}

QCoro::Task<> ApiService::clearSession()
{
    co_await ApiSessionStore::instance().clear();
}
