#include "services/api_request.h"

#include "common/json_text.h"
#include "common/log.h"
#include "services/api_session_store.h"

#include <QStringList>

namespace ApiRequest {

namespace {

QString headersLogText(const HttpHeaders &headers)
{
    QStringList parts;
    for (const auto &[name, value] : headers) {
        const QString shown = name == "Authorization" ? QStringLiteral("Bearer ...") : QString::fromUtf8(value);
        parts << QString::fromUtf8(name) + QStringLiteral(": ") + shown;
    }
    return QLatin1Char('{') + parts.join(QStringLiteral(", ")) + QLatin1Char('}');
}

QString presenceText(const std::optional<QString> &secret)
{
    return secret ? QStringLiteral("...") : QStringLiteral("null...");
}

QCoro::Task<HttpResponse> send(Method method, const QUrl &url, const HttpHeaders &headers, const QByteArray &body)
{
    if (method == Method::Get)
        co_return co_await Http::get(url, headers);
    co_return co_await Http::post(url, headers, body);
}

} // namespace

Endpoint endpoint(const QString &baseUrl, const QString &path)
{
    Endpoint e;
    e.text = baseUrl + QLatin1String(apiPrefix) + path;
    e.url = QUrl(e.text, QUrl::StrictMode);
    if (!e.url.isValid())
        e.error = QStringLiteral("Invalid URL \"%1\": %2").arg(e.text, e.url.errorString());
    return e;
}

HttpHeaders headers(bool withKey)
{
    HttpHeaders headers{{"Content-Type", "application/json"}, {"Accept", "application/json"}};
    if (withKey) {
        const std::optional<QString> key = ApiSessionStore::instance().cachedApiKey();
        if (!key) {
            logLine(lcApi, QStringLiteral("WARNING: includeAuth=true but _apiKey is null!"));
        } else {
            headers.append({"Authorization", "Bearer " + key->toUtf8()});
            logDebugLine(lcApi, QStringLiteral("Added Bearer token to headers: ..."));
        }
    }
    logDebugLine(lcApi, QStringLiteral("Request headers: ") + headersLogText(headers));
    return headers;
}

QCoro::Task<bool> hasSession()
{
    ApiSessionStore &session = ApiSessionStore::instance();
    const bool baseUrl = session.baseUrl().has_value();
    // Awaited into a local: g++ 12 miscompiles a co_await inside a condition.
    const std::optional<QString> apiKey = co_await session.apiKey();
    co_return baseUrl && apiKey.has_value();
}

QCoro::Task<ApiResult<QJsonObject>> authenticated(AuthenticatedCall call)
{
    ApiSessionStore &session = ApiSessionStore::instance();
    const std::optional<QString> baseUrl = session.baseUrl();
    const std::optional<QString> apiKey = co_await session.apiKey();
    if (!call.logName.isEmpty())
        logDebugLine(lcApi, QStringLiteral("Getting projects - baseUrl: %1, apiKey: %2")
                    .arg(baseUrl.value_or(QStringLiteral("null")), presenceText(apiKey)));
    using Result = ApiResult<QJsonObject>;
    if (!baseUrl || !apiKey)
        co_return Result::failure(ApiErrorKind::NotSignedIn, QStringLiteral(QT_TRANSLATE_NOOP("ApiMessage", "Not authenticated")));

    const auto fail = [&call](ApiErrorKind kind, const QString &error) {
        if (!call.logName.isEmpty())
            logLine(lcApi, QStringLiteral("Exception in %1: %2").arg(call.logName, error));
        return Result::failure(kind, QStringLiteral(QT_TRANSLATE_NOOP("ApiMessage", "Error: %1")).arg(error));
    };

    if (call.makeBody) {
        QCoro::Task<QByteArray> making = call.makeBody();
        call.body = co_await making;
    }
    const Endpoint target = endpoint(*baseUrl, call.path);
    if (!target.error.isEmpty())
        co_return fail(ApiErrorKind::Network, target.error);
    if (!call.logName.isEmpty())
        logDebugLine(lcApi, QStringLiteral("Calling API: ") + target.text);
    const HttpHeaders sent = headers(true);
    const HttpResponse response = co_await send(call.method, target.url, sent, call.body);
    if (!response.ok)
        co_return fail(ApiErrorKind::Network, response.error);
    if (!call.logName.isEmpty()) {
        logDebugLine(lcApi, QStringLiteral("Response status: %1").arg(response.status));
        logDebugLine(lcApi, QStringLiteral("Response body: ") + QString::fromUtf8(response.body));
    }
    if (response.status == 200) {
        QString error;
        const auto data = parseJsonObject(response.body, &error);
        if (!data)
            co_return fail(ApiErrorKind::MalformedAnswer, error);
        if (call.answered)
            call.answered(response);
        co_return Result::withAnswer(*data, *data);
    }
    if (response.status == 401 && call.handle401) {
        co_await session.clear();
        co_return Result::failure(ApiErrorKind::SessionExpired, QStringLiteral(QT_TRANSLATE_NOOP("ApiMessage", "Authentication expired. Please login again.")));
    }
    co_return Result::failure(ApiErrorKind::Server, call.failureText.contains(QLatin1String("%1")) ? call.failureText.arg(response.status)
                                                                                : call.failureText);
}

} // namespace ApiRequest
