/*
 * Checks the members of a JSON request body one call at a time. A JsonFields keeps only the first
 * failure, and each getter returns an empty value or zero once failed() is true. A caller can
 * therefore read every member and check failed() once at the end, then answer with failure(). The
 * required getters first check that the member is present, then hand over to their optional form.
 */
#include "json_fields.h"

#include <QJsonDocument>
#include <QJsonParseError>

#include <cmath>

std::optional<QJsonObject> JsonFields::parseObject(const QByteArray &body, ApiReply *failure)
{
    QJsonParseError err;
    const QJsonDocument doc = QJsonDocument::fromJson(body, &err);
    // The offset in the message lets the client find the syntax error.
    if (err.error != QJsonParseError::NoError) {
        *failure = ApiReply::error(400, QStringLiteral("Malformed JSON at offset %1: %2").arg(err.offset).arg(err.errorString()));
        return std::nullopt;
    }
    if (!doc.isObject()) {
        *failure = ApiReply::error(400, QStringLiteral("The request body must be a JSON object"));
        return std::nullopt;
    }
    return doc.object();
}

bool JsonFields::isInteger(const QJsonValue &v)
{
    if (!v.isDouble())
        return false;
    const double d = v.toDouble();
    // Accepts whole finite numbers within ±2^53, where doubles are exact: 3.0 passes, while 3.5
    // and 1e300 fail.
    return std::isfinite(d) && std::floor(d) == d && std::fabs(d) <= 9007199254740992.0;
}

bool JsonFields::present(const QString &key)
{
    if (failed())
        return false;
    if (!m_object.contains(key)) {
        fail(QStringLiteral("Missing member \"%1\"").arg(key));
        return false;
    }
    return true;
}

void JsonFields::fail(const QString &message)
{
    // The first problem wins; later ones do not overwrite its message.
    if (!failed())
        m_failure = ApiReply::error(400, message);
}

qint64 JsonFields::integer(const QString &key, qint64 minimum, qint64 maximum)
{
    if (!present(key))
        return 0;
    // present() has already recorded a missing member, so value_or(0) only covers a wrong type or
    // an out-of-range value.
    return optionalInteger(key, minimum, maximum).value_or(0);
}

std::optional<qint64> JsonFields::optionalInteger(const QString &key, qint64 minimum, qint64 maximum)
{
    if (failed() || !m_object.contains(key))
        return std::nullopt;
    const QJsonValue v = m_object.value(key);
    if (!isInteger(v)) {
        fail(QStringLiteral("Member \"%1\" must be an integer").arg(key));
        return std::nullopt;
    }
    // isInteger bounded the value to ±2^53, so this cast is exact; with the default minimum of 0,
    // negative values are refused.
    const auto n = qint64(v.toDouble());
    if (n < minimum) {
        fail(QStringLiteral("Member \"%1\" must be at least %2").arg(key).arg(minimum));
        return std::nullopt;
    }
    if (n > maximum) {
        fail(QStringLiteral("Member \"%1\" must be at most %2").arg(key).arg(maximum));
        return std::nullopt;
    }
    return n;
}

QString JsonFields::text(const QString &key)
{
    if (!present(key))
        return {};
    return optionalText(key).value_or(QString());
}

std::optional<QString> JsonFields::nullableText(const QString &key)
{
    // A null member gives nullopt without failing; a missing one also gives nullopt, but present()
    // records it as a failure, so callers tell the two apart by failed().
    if (!present(key) || m_object.value(key).isNull())
        return std::nullopt;
    if (!m_object.value(key).isString()) {
        fail(QStringLiteral("Member \"%1\" must be a text or null").arg(key));
        return std::nullopt;
    }
    return m_object.value(key).toString();
}

std::optional<QString> JsonFields::optionalText(const QString &key)
{
    // A missing member is no failure here; only a present member of the wrong type is.
    if (failed() || !m_object.contains(key))
        return std::nullopt;
    if (!m_object.value(key).isString()) {
        fail(QStringLiteral("Member \"%1\" must be a text").arg(key));
        return std::nullopt;
    }
    return m_object.value(key).toString();
}

QJsonArray JsonFields::array(const QString &key)
{
    if (!present(key))
        return {};
    return optionalArray(key).value_or(QJsonArray());
}

std::optional<QJsonArray> JsonFields::optionalArray(const QString &key)
{
    if (failed() || !m_object.contains(key))
        return std::nullopt;
    if (!m_object.value(key).isArray()) {
        fail(QStringLiteral("Member \"%1\" must be an array").arg(key));
        return std::nullopt;
    }
    return m_object.value(key).toArray();
}
