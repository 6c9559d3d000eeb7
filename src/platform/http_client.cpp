#include "platform/http_client.h"

#include "common/clock.h"

#include <QCoreApplication>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>

#include <QCoro/QCoroNetworkReply>

#include <memory>

namespace {

QNetworkAccessManager &manager()
{
    static QPointer<QNetworkAccessManager> nam;
    if (!nam) {
        nam = new QNetworkAccessManager(QCoreApplication::instance());
        // A redirect is reported as what it is, never followed to somewhere else.
        nam->setRedirectPolicy(QNetworkRequest::ManualRedirectPolicy);
    }
    return *nam;
}

QNetworkRequest buildRequest(const QUrl &url, const HttpHeaders &headers)
{
    QNetworkRequest request(url);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    // Our own inactivity timer decides; Qt's transfer time-out (also counted from the last bytes
    // received, not over the whole transfer) stays off.
    request.setTransferTimeout(0);
    for (const auto &[name, value] : headers)
        request.setRawHeader(name, value);
    return request;
}

// Errors that still mean a complete HTTP answer arrived (its status tells the rest).
bool isHttpLevelError(QNetworkReply::NetworkError error)
{
    if (error == QNetworkReply::NoError)
        return true;
    const int code = int(error);
    return (code >= 201 && code <= 299) || (code >= 401 && code <= 499)
           || error == QNetworkReply::ProtocolInvalidOperationError;
}

QCoro::Task<HttpResponse> run(QUrl url, std::unique_ptr<QNetworkReply, void (*)(QNetworkReply *)> reply)
{
    HttpResponse response;
    bool timedOut = false;
    ClockTimer inactivity;
    inactivity.setSingleShot(true);
    inactivity.setInterval(Http::inactivityTimeout);
    QNetworkReply *r = reply.get();
    QObject::connect(&inactivity, &ClockTimer::timeout, r, [r, &timedOut] {
        timedOut = true;
        r->abort();
    });
    const auto moved = [&inactivity] { inactivity.start(); };
    QObject::connect(r, &QNetworkReply::uploadProgress, &inactivity, moved);
    QObject::connect(r, &QNetworkReply::downloadProgress, &inactivity, moved);
    QObject::connect(r, &QNetworkReply::metaDataChanged, &inactivity, moved);
    inactivity.start();

    if (!r->isFinished())
        co_await r;
    inactivity.stop();

    const QVariant status = r->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (timedOut) {
        response.error = QStringLiteral("Request to %1 timed out: no data moved for %2 seconds")
                             .arg(url.toString(QUrl::RemoveUserInfo | QUrl::RemoveQuery))
                             .arg(Http::inactivityTimeout.count());
        co_return response;
    }
    if (!status.isValid() || !isHttpLevelError(r->error())) {
        response.error = r->errorString();
        if (response.error.isEmpty())
            response.error = QStringLiteral("Network error %1").arg(int(r->error()));
        co_return response;
    }
    QByteArray body = r->readAll();
    // Qt can end a reply whose connection died mid-body without an error; a body shorter than
    // its announced length is a failed request, not an answer (unless Qt decoded it).
    const QVariant announced = r->header(QNetworkRequest::ContentLengthHeader);
    if (announced.isValid() && !r->hasRawHeader("Content-Encoding") && body.size() < announced.toLongLong()) {
        response.error = QStringLiteral("Connection closed after %1 of %2 bytes of the answer")
                             .arg(body.size())
                             .arg(announced.toLongLong());
        co_return response;
    }
    response.ok = true;
    response.status = status.toInt();
    response.body = std::move(body);
    co_return response;
}

std::unique_ptr<QNetworkReply, void (*)(QNetworkReply *)> owned(QNetworkReply *reply)
{
    return {reply, [](QNetworkReply *r) {
                r->disconnect();
                if (!r->isFinished())
                    r->abort();
                r->deleteLater();
            }};
}

std::optional<QString> checkUrl(const QUrl &url)
{
    if (!url.isValid())
        return QStringLiteral("Invalid URL: %1").arg(url.errorString());
    const QString scheme = url.scheme();
    if (scheme != QLatin1String("http") && scheme != QLatin1String("https"))
        return QStringLiteral("Unsupported URL scheme: \"%1\"").arg(scheme);
    if (url.host().isEmpty())
        return QStringLiteral("Invalid URL: no host");
    return std::nullopt;
}

} // namespace

namespace Http {

QCoro::Task<HttpResponse> get(const QUrl &url, const HttpHeaders &headers)
{
    if (const auto problem = checkUrl(url))
        co_return HttpResponse{false, 0, {}, *problem};
    co_return co_await run(url, owned(manager().get(buildRequest(url, headers))));
}

QCoro::Task<HttpResponse> post(const QUrl &url, const HttpHeaders &headers, const QByteArray &body)
{
    if (const auto problem = checkUrl(url))
        co_return HttpResponse{false, 0, {}, *problem};
    co_return co_await run(url, owned(manager().post(buildRequest(url, headers), body)));
}

} // namespace Http
