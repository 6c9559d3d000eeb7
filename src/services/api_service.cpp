#include "services/api_service.h"

#include "services/api_endpoints.h"
#include "services/api_session_store.h"

// The entry points: the session in ApiSessionStore, the calls in ApiEndpoints (through the
// request pipeline), their typed results written out as the maps callers read.

// ---- Session ----

QString ApiService::normalizeUrl(const QString &url)
{
    return ApiEndpoints::normalizeUrl(url);
}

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

// ---- Calls ----

QCoro::Task<QVariantMap> ApiService::checkUrl(const QString &url)
{
    co_return co_await ApiEndpoints::checkUrl(url);
}

QCoro::Task<QVariantMap> ApiService::authenticate(const QString &login, const QString &password)
{
    co_return (co_await ApiEndpoints::authenticate(login, password)).toMap();
}

QCoro::Task<QVariantMap> ApiService::logout()
{
    co_return (co_await ApiEndpoints::logout()).toMap();
}

QCoro::Task<QVariantMap> ApiService::getProjects()
{
    co_return (co_await ApiEndpoints::getProjects()).toMap();
}

QCoro::Task<QVariantMap> ApiService::getTasks(qint64 projectId)
{
    co_return (co_await ApiEndpoints::getTasks(projectId)).toMap();
}

QCoro::Task<QVariantMap> ApiService::getTaskDetails(qint64 taskId)
{
    co_return (co_await ApiEndpoints::getTaskDetails(taskId)).toMap();
}

QCoro::Task<QVariantMap> ApiService::getSettings()
{
    co_return (co_await ApiEndpoints::getSettings()).toMap();
}

QCoro::Task<QVariantMap> ApiService::checkSettingsVersion()
{
    co_return (co_await ApiEndpoints::checkSettingsVersion()).toMap();
}

QCoro::Task<QVariantMap> ApiService::stopTimer()
{
    co_return (co_await ApiEndpoints::stopTimer()).toMap();
}

QCoro::Task<QVariantMap> ApiService::uploadScreenshot(ScreenshotUpload upload)
{
    co_return (co_await ApiEndpoints::uploadScreenshot(std::move(upload))).toMap();
}
