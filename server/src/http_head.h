#pragma once

#include "http_request.h"

#include <optional>

// The head of an HTTP/1.x request (request line and header fields), read strictly: every framing
// that two readers could understand differently is refused, so the body this server reads is
// the body the client meant.
struct HttpHead
{
    QByteArray method;
    QByteArray target;
    bool http10 = false;
    QList<QPair<QByteArray, QByteArray>> headers; // names in lower case
    std::optional<qint64> contentLength;
    bool chunked = false;
    bool expectContinue = false;
    bool keepAlive = true;

    // `head` is everything before the blank line that ends it, CRLF line ends included except
    // the last. On failure answers nothing and sets *problem to a short reason for the client.
    static std::optional<HttpHead> parse(const QByteArray &head, QString *problem);

    // Where a head ends ("\r\n\r\n"), or -1. A line ended by a bare LF or a CR without LF
    // anywhere in `bytes` makes *bad true.
    static qsizetype findEnd(const QByteArray &bytes, qsizetype from, bool *bad);

    // The decoded path of a request target in origin form, or nothing if it is not one.
    static std::optional<QString> path(const QByteArray &target);
};
