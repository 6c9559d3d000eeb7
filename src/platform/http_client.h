#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QUrl>

#include <QCoro/QCoroTask>

#include <chrono>
#include <utility>

struct HttpResponse
{
    bool ok = false; // an HTTP answer arrived
    int status = 0;
    QByteArray body;
    QString error; // when !ok
};

using HttpHeaders = QList<std::pair<QByteArray, QByteArray>>; // order kept on the wire

// The program's HTTP client: one QNetworkAccessManager, redirects never followed, and an
// inactivity time-out (no bytes moving either way) after which a request fails like a network error.
namespace Http {
QCoro::Task<HttpResponse> get(const QUrl &url, const HttpHeaders &headers);
QCoro::Task<HttpResponse> post(const QUrl &url, const HttpHeaders &headers, const QByteArray &body);
constexpr std::chrono::seconds inactivityTimeout{60};
} // namespace Http
