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

// Why a request was given up before its end.
enum class Stop { none, idle, deadline, tooLarge };

QCoro::Task<HttpResponse> run(QUrl url, qint64 bodyBytes, std::unique_ptr<QNetworkReply, void (*)(QNetworkReply *)> reply)
{
    HttpResponse response;
    QNetworkReply *r = reply.get();
    Stop stop = Stop::none;
    qint64 announced = -1;
    QByteArray body;
    const auto giveUp = [r, &stop](Stop why) {
        if (stop == Stop::none)
            stop = why;
        r->abort();
    };

    ClockTimer inactivity;
    inactivity.setSingleShot(true);
    inactivity.setInterval(Http::inactivityTimeout);
    QObject::connect(&inactivity, &ClockTimer::timeout, r, [&giveUp] { giveUp(Stop::idle); });
    ClockTimer deadline;
    deadline.setSingleShot(true);
    deadline.setInterval(Http::deadlineFor(bodyBytes));
    QObject::connect(&deadline, &ClockTimer::timeout, r, [&giveUp] { giveUp(Stop::deadline); });

    // An https peer that hangs up before the handshake ends (a plain-http server, say) is a TLS
    // failure to the user, though Qt reports only the closed connection.
    bool encrypted = false;
    QObject::connect(r, &QNetworkReply::encrypted, &inactivity, [&encrypted] { encrypted = true; });

    // Once the request is sent in full the server works on it, which the deadline alone bounds.
    bool sent = false;
    const auto sentInFull = [&inactivity, &sent] {
        sent = true;
        inactivity.stop();
    };
    // Qt reports (0, 0) once more after the last piece: that is no new sending.
    QObject::connect(r, &QNetworkReply::uploadProgress, &inactivity, [&](qint64 done, qint64 total) {
        if (total > 0 && done == total)
            sentInFull();
        else if (!sent)
            inactivity.start();
    });
    QObject::connect(r, &QNetworkReply::requestSent, &inactivity, sentInFull);
    QObject::connect(r, &QNetworkReply::metaDataChanged, &inactivity, [&] {
        inactivity.start();
        const QVariant length = r->header(QNetworkRequest::ContentLengthHeader);
        if (length.isValid()) {
            announced = length.toLongLong();
            if (announced > Http::maxAnswerBytes)
                giveUp(Stop::tooLarge);
        }
    });
    // The answer is taken as it comes, so Qt never buffers more than the cap.
    QObject::connect(r, &QNetworkReply::readyRead, &inactivity, [&] {
        if (stop != Stop::none)
            return;
        inactivity.start();
        body += r->readAll();
        if (body.size() > Http::maxAnswerBytes)
            giveUp(Stop::tooLarge);
    });
    inactivity.start();
    deadline.start();

    if (!r->isFinished())
        co_await r;
    inactivity.stop();
    deadline.stop();

    const QString target = url.toString(QUrl::RemoveUserInfo | QUrl::RemoveQuery);
    switch (stop) {
    case Stop::idle:
        response.networkError = QNetworkReply::TimeoutError;
        response.error = QStringLiteral("Request to %1 timed out: no data moved for %2 seconds").arg(target).arg(Http::inactivityTimeout.count());
        co_return response;
    case Stop::deadline:
        response.networkError = QNetworkReply::TimeoutError;
        response.error = QStringLiteral("Request to %1 timed out: not complete after %2 seconds")
                             .arg(target)
                             .arg(std::chrono::duration_cast<std::chrono::seconds>(Http::deadlineFor(bodyBytes)).count());
        co_return response;
    case Stop::tooLarge:
        response.networkError = QNetworkReply::UnknownContentError;
        response.error = QStringLiteral("Answer from %1 refused: larger than %2 MiB (%3)")
                             .arg(target)
                             .arg(Http::maxAnswerBytes / (1024 * 1024))
                             .arg(announced > Http::maxAnswerBytes ? QStringLiteral("%1 bytes announced").arg(announced)
                                                                   : QStringLiteral("more than that arrived"));
        co_return response;
    case Stop::none:
        break;
    }
    const QVariant status = r->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (!status.isValid() || !isHttpLevelError(r->error())) {
        response.networkError = r->error();
        if (response.networkError == QNetworkReply::RemoteHostClosedError && url.scheme() == QLatin1String("https") && !encrypted)
            response.networkError = QNetworkReply::SslHandshakeFailedError;
        response.error = r->errorString();
        if (response.error.isEmpty())
            response.error = QStringLiteral("Network error %1").arg(int(r->error()));
        co_return response;
    }
    body += r->readAll();
    // Qt can end a reply whose connection died mid-body without an error; a body shorter than
    // its announced length is a failed request, not an answer (unless Qt decoded it).
    if (announced >= 0 && !r->hasRawHeader("Content-Encoding") && body.size() < announced) {
        response.networkError = QNetworkReply::RemoteHostClosedError;
        response.error = QStringLiteral("Connection closed after %1 of %2 bytes of the answer").arg(body.size()).arg(announced);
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

std::chrono::milliseconds deadlineFor(qint64 bodyBytes)
{
    return std::chrono::minutes(2) + std::chrono::milliseconds(bodyBytes * 1000 / (32 * 1024));
}

QCoro::Task<HttpResponse> get(const QUrl &url, const HttpHeaders &headers)
{
    if (const auto problem = checkUrl(url))
        co_return HttpResponse{false, 0, {}, *problem};
    co_return co_await run(url, 0, owned(manager().get(buildRequest(url, headers))));
}

QCoro::Task<HttpResponse> post(const QUrl &url, const HttpHeaders &headers, const QByteArray &body)
{
    if (const auto problem = checkUrl(url))
        co_return HttpResponse{false, 0, {}, *problem};
    co_return co_await run(url, body.size(), owned(manager().post(buildRequest(url, headers), body)));
}

} // namespace Http
