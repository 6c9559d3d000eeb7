#pragma once

#include <QJsonObject>
#include <QString>
#include <QVariantMap>

// What a call to the tracking server ended with. Typed inside the core; written out as the
// result map ({success, data} or {success, message}) only where QML and the log lines need it.
struct ApiResult
{
    bool success = false;
    bool hasData = false; // success with the server's answer (else with a message)
    QJsonObject data;
    QString message;

    static ApiResult withData(const QJsonObject &data) { return {true, true, data, {}}; }
    static ApiResult withMessage(const QString &message) { return {true, false, {}, message}; }
    static ApiResult failure(const QString &message) { return {false, false, {}, message}; }
    // No stored address or key: the call was not made.
    static ApiResult notAuthenticated() { return failure(QStringLiteral("Not authenticated")); }

    QVariantMap toMap() const;
};
