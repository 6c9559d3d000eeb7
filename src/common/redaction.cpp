#include "common/redaction.h"

#include "common/json_text.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QRegularExpression>

namespace {
const QString tokenKey = QStringLiteral("access_token");
const QString hidden = QStringLiteral("...");
} // namespace

QJsonValue redactedForLog(const QJsonValue &value)
{
    if (value.isArray()) {
        QJsonArray array = value.toArray();
        for (qsizetype i = 0; i < array.size(); ++i)
            array[i] = redactedForLog(array.at(i));
        return array;
    }
    if (!value.isObject())
        return value;
    QJsonObject object = value.toObject();
    for (auto it = object.begin(); it != object.end(); ++it)
        it.value() = it.key() == tokenKey ? QJsonValue(hidden) : redactedForLog(it.value());
    return object;
}

QString redactedTextForLog(const QByteArray &body)
{
    QString error;
    if (const auto object = parseJsonObject(body, &error)) {
        if (!object->contains(tokenKey) && redactedForLog(*object) == QJsonValue(*object))
            return QString::fromUtf8(body);
        const QJsonValue token = object->value(tokenKey);
        if (token.isString() && !token.toString().isEmpty()) {
            QByteArray text = body;
            text.replace(token.toString().toUtf8(), hidden.toUtf8());
            // Kept as sent unless the token was written with escapes the plain replacement
            // missed, or a token sits deeper too.
            const auto check = parseJsonObject(text, nullptr);
            if (check && QJsonValue(*check) == redactedForLog(*check) && check->value(tokenKey) == QJsonValue(hidden))
                return QString::fromUtf8(text);
        }
        return QString::fromUtf8(jsonValueText(redactedForLog(*object)));
    }
    // Not an object: still hide anything that looks like a token member.
    static const QRegularExpression tokenMember(QStringLiteral(R"("access_token"\s*:\s*("(?:[^"\\]|\\.)*"?|[^,}\s]*))"));
    QString text = QString::fromUtf8(body);
    text.replace(tokenMember, QStringLiteral("\"access_token\": \"...\""));
    return text;
}

QString withoutUrlUserInfo(const QString &text)
{
    if (!text.contains(QLatin1String("://")) || !text.contains(QLatin1Char('@')))
        return text;
    // The authority runs to the first "/", "?", "#" or space; its last "@" ends the user information.
    static const QRegularExpression userInfo(QStringLiteral(R"(([A-Za-z][A-Za-z0-9+.\-]*://)[^\s/?#]*@)"));
    QString cleaned = text;
    cleaned.replace(userInfo, QStringLiteral("\\1"));
    return cleaned;
}
