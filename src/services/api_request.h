#pragma once

#include <QByteArray>
#include <QString>
#include <QUrl>

#include <QCoro/QCoroTask>

#include <functional>
#include <optional>

#include "platform/http_client.h"
#include "services/api_result.h"

// The request pipeline every call to the tracking server goes through: the endpoint's URL,
// the headers (and their log line, the key hidden), the request itself, and for calls made in
// the signed-in session the one handling of "Not authenticated" and 401.
namespace ApiRequest {

constexpr const char *apiPrefix = "/quorvel/api";

struct Endpoint
{
    QUrl url;
    QString text;
    QString error; // set when the text does not parse as a URL
};
Endpoint endpoint(const QString &baseUrl, const QString &path);

// Content type and accept headers, with the cached key as a bearer token when withKey; logged.
HttpHeaders headers(bool withKey);

enum class Method { Get, Post };

struct AuthenticatedCall
{
    Method method = Method::Get;
    QString path;
    QByteArray body;
    // Makes the body once the session is known to be there (the upload's is large and logged).
    std::function<QCoro::Task<QByteArray>()> makeBody;
    QString failureText;   // for statuses other than 200 and 401 ("%1" takes the status)
    bool handle401 = true; // false: a 401 is just another failing status
    QString logName;       // set: write the projects call's extra log lines
    // Runs after a 200 whose answer parsed, before the result is returned.
    std::function<void(const HttpResponse &)> answered;
};

// Whether an address and a key are stored (the key read as a call would read it).
QCoro::Task<bool> hasSession();

// A call in the signed-in session, answering the server's JSON object: "Not authenticated"
// without a stored address and key; a 401 clears the session and answers "Authentication
// expired. Please login again.".
QCoro::Task<ApiResult<QJsonObject>> authenticated(AuthenticatedCall call);

} // namespace ApiRequest
