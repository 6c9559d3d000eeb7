#pragma once

#include <QByteArray>
#include <QHostAddress>
#include <QList>
#include <QPair>
#include <QString>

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
