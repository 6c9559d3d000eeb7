#pragma once

#include <QByteArray>
#include <QList>
#include <QNetworkReply>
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
    QString error; // when !ok: the full technical text, for the log
    // When !ok, what went wrong in Qt's terms (timeouts of ours as TimeoutError, a refused
    // oversized answer as UnknownContentError), so callers can tell the user in plain words.
    QNetworkReply::NetworkError networkError = QNetworkReply::NoError;
};

using HttpHeaders = QList<std::pair<QByteArray, QByteArray>>; // order kept on the wire

// The program's HTTP client: one QNetworkAccessManager, redirects never followed. A request fails
// like a network error when its bytes stop moving for a minute while they should move (sending
// the request, receiving the answer; the server's own work in between is not counted), when it
// takes longer in all than its deadline, or when its answer is larger than the cap (refused as soon
// as that is known, never read whole).
namespace Http {
QCoro::Task<HttpResponse> get(const QUrl &url, const HttpHeaders &headers);
QCoro::Task<HttpResponse> post(const QUrl &url, const HttpHeaders &headers, const QByteArray &body);
constexpr std::chrono::seconds inactivityTimeout{60};
constexpr qint64 maxAnswerBytes = 4 * 1024 * 1024; // every answer is a JSON text of a few KiB
// Two minutes, and one second more for every 32 KiB of the request body: a slow line still gets a
// large upload through, an answer that drips a byte at a time is given up.
std::chrono::milliseconds deadlineFor(qint64 bodyBytes);
} // namespace Http
