#pragma once

#include "api_reply.h"

#include <QByteArray>
#include <QJsonArray>
#include <QJsonObject>

#include <optional>

// Reads the members of a request body; the first problem becomes a 400 answer whose message
// names the member, and the caller stores nothing.
class JsonFields
{
public:
    static constexpr qint64 maxSafeInteger = 9007199254740992; // 2^53, exact in a JSON number

    // The body as a JSON object, or a 400 answer for malformed JSON or another JSON value.
    static std::optional<QJsonObject> parseObject(const QByteArray &body, ApiReply *failure);

    explicit JsonFields(const QJsonObject &object) : m_object(object) {}

    bool failed() const { return m_failure.has_value(); }
    const ApiReply &failure() const { return *m_failure; }

    qint64 integer(const QString &key, qint64 minimum = 0, qint64 maximum = maxSafeInteger);
    std::optional<qint64> optionalInteger(const QString &key, qint64 minimum = 0, qint64 maximum = maxSafeInteger);
    QString text(const QString &key);
    std::optional<QString> nullableText(const QString &key);
    std::optional<QString> optionalText(const QString &key);
    QJsonArray array(const QString &key);
    std::optional<QJsonArray> optionalArray(const QString &key);

    static bool isInteger(const QJsonValue &v);

private:
    bool present(const QString &key);
    void fail(const QString &message);

    QJsonObject m_object;
    std::optional<ApiReply> m_failure;
};
