#pragma once

#include "api_reply.h"

#include <QByteArray>
#include <QHostAddress>
#include <QList>
#include <QPair>
#include <QString>

#include <optional>

// One HTTP request as the connection hands it to the API: framing already checked, body whole.
struct HttpRequest
{
    QByteArray method;  // "GET", "POST", ...
    QString path;       // percent-decoded, without the query
    QList<QPair<QByteArray, QByteArray>> headers; // names in lower case, in arrival order
    QByteArray body;
    QHostAddress peer;

    QByteArray header(const QByteArray &lowerName) const
    {
        for (const auto &[name, value] : headers)
            if (name == lowerName)
                return value;
        return {};
    }
};

// Whether a request's body may be read, decided from its head alone: the route exists, the
// caller may use it, and the largest body it takes.
struct Admission
{
    std::optional<ApiReply> refusal;
    qint64 maxBodyBytes = 0;
};
