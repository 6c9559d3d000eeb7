#pragma once

#include <QJsonObject>
#include <QString>

#include <QCoro/QCoroTask>

#include <optional>
#include <variant>

#include "services/api_result.h"
#include "services/capture_settings.h"
#include "services/screenshot_upload.h"
#include "services/work_records.h"

// What the address check found on a server.
struct ServerCheck
{
    bool accepted = false; // "status" is the number 1
    std::optional<QString> databaseName;
    QString message; // the server's reason, in text form; empty when none

    static ServerCheck fromJson(const QJsonObject &answer);
};

// A call whose success carries no value of its own (its message or the answer says the rest).
using ApiDone = std::monostate;

// The only client of the tracking server. The session (base URL, database name, API key) is
// ApiSessionStore's; every call goes through the request pipeline (ApiRequest) and answers a
// typed result (the calls are in api_endpoints.cpp).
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

    static QCoro::Task<ApiResult<ServerCheck>> checkUrl(const QString &url);
    static QCoro::Task<ApiResult<ApiDone>> authenticate(const QString &login, const QString &password);
    // Always a success: its message says whether the server took part.
    static QCoro::Task<ApiResult<ApiDone>> logout();

    static QCoro::Task<ApiResult<ProjectsAnswer>> getProjects();
    static QCoro::Task<ApiResult<TasksAnswer>> getTasks(qint64 projectId);
    static QCoro::Task<ApiResult<TaskDetailsAnswer>> getTaskDetails(qint64 taskId);
    static QCoro::Task<ApiResult<CaptureSettings>> getSettings();
    static QCoro::Task<ApiResult<SettingsVersion>> checkSettingsVersion();
    static QCoro::Task<ApiResult<ApiDone>> stopTimer();

    // The result map ({success, data} or {success, message}) the upload's callers read.
    static QCoro::Task<ApiResult<UploadReceipt>> uploadScreenshot(ScreenshotUpload upload);

    static QString normalizeUrl(const QString &url);

    static constexpr const char *apiPrefix = "/quorvel/api";
};
