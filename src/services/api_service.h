#pragma once

#include <QString>
#include <QVariantMap>

#include <QCoro/QCoroTask>

#include <optional>

#include "services/screenshot_upload.h"

// The only client of the tracking server: the entry points every caller uses. The session (base
// URL, database name, API key) is ApiSessionStore's, the calls are ApiEndpoints' through the
// request pipeline (ApiRequest); here their typed results become the result maps.
class ApiService
{
public:
    ApiService() = delete;

    static QCoro::Task<> saveUrl(const QString &url);
    static QCoro::Task<> saveDatabaseName(const QString &name);
    static QCoro::Task<> saveApiKey(const QString &key);
    static QCoro::Task<std::optional<QString>> getBaseUrl();
    static QCoro::Task<std::optional<QString>> getDatabaseName();
    static QCoro::Task<std::optional<QString>> getApiKey();
    static QCoro::Task<> clearSession();

    static QCoro::Task<QVariantMap> checkUrl(const QString &url);
    static QCoro::Task<QVariantMap> authenticate(const QString &login, const QString &password);
    static QCoro::Task<QVariantMap> logout();

    static QCoro::Task<QVariantMap> getProjects();
    static QCoro::Task<QVariantMap> getTasks(qint64 projectId);
    static QCoro::Task<QVariantMap> getTaskDetails(qint64 taskId);
    static QCoro::Task<QVariantMap> getSettings();
    static QCoro::Task<QVariantMap> checkSettingsVersion();
    static QCoro::Task<QVariantMap> stopTimer();

    static QCoro::Task<QVariantMap> uploadScreenshot(ScreenshotUpload upload);

    static QString normalizeUrl(const QString &url);

    static constexpr const char *apiPrefix = "/quorvel/api";
};
