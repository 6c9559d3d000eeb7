#pragma once

#include <QString>
#include <QVariantMap>

#include <QCoro/QCoroTask>

#include "services/api_result.h"
#include "services/screenshot_upload.h"

// The tracking server's endpoints, each answering a typed result. ApiService's static calls are
// their entry points and write the results out as maps.
namespace ApiEndpoints {

// The server's own answer to the address check ({status, message, database_name, ...}); on a
// failure {status: 0, message}.
QCoro::Task<QVariantMap> checkUrl(const QString &url);
QCoro::Task<ApiResult> authenticate(const QString &login, const QString &password);
QCoro::Task<ApiResult> logout();

QCoro::Task<ApiResult> getProjects();
QCoro::Task<ApiResult> getTasks(qint64 projectId);
QCoro::Task<ApiResult> getTaskDetails(qint64 taskId);
QCoro::Task<ApiResult> getSettings();
QCoro::Task<ApiResult> checkSettingsVersion();
QCoro::Task<ApiResult> stopTimer();

QCoro::Task<ApiResult> uploadScreenshot(ScreenshotUpload upload);

QString normalizeUrl(const QString &url);

} // namespace ApiEndpoints
