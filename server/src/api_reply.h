#pragma once

#include <QJsonObject>
#include <QString>

// One JSON answer of the HTTP interface: status code and body.
struct ApiReply
{
    int status = 200;
    QJsonObject body;

    static ApiReply ok(QJsonObject body)
    {
        body.insert(QStringLiteral("status"), 1);
        return {200, body};
    }
    // An error answer: {"status": 0, "message": ...} with the given HTTP status.
    static ApiReply error(int httpStatus, const QString &message)
    {
        return {httpStatus, QJsonObject{{QStringLiteral("status"), 0}, {QStringLiteral("message"), message}}};
    }
    bool isError() const { return status != 200; }
};
