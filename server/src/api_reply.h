#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QPair>
#include <QString>

// One JSON answer of the HTTP interface: status code, body and any extra header fields.
struct ApiReply
{
    int status = 200;
    QJsonObject body;
    QList<QPair<QByteArray, QByteArray>> headers;
    bool closeConnection = false;

    static ApiReply ok(QJsonObject body)
    {
        body.insert(QStringLiteral("status"), 1);
        return {200, body, {}, false};
    }
    // An error answer: {"status": 0, "message": ...} with the given HTTP status.
    static ApiReply error(int httpStatus, const QString &message)
    {
        return {httpStatus, QJsonObject{{QStringLiteral("status"), 0}, {QStringLiteral("message"), message}}, {}, false};
    }
    bool isError() const { return status != 200; }
    // The same answer, after which the connection closes.
    ApiReply closing() const
    {
        ApiReply r = *this;
        r.closeConnection = true;
        return r;
    }
};
