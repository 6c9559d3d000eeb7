#include "services/api_result.h"

#include "common/json_text.h"

QJsonObject apiResultLogObject(bool success, bool hasAnswer, const QJsonObject &answer, const QString &message)
{
    // The map form the log lines have always shown.
    if (hasAnswer)
        return {{QStringLiteral("success"), success}, {QStringLiteral("data"), answer}};
    return {{QStringLiteral("success"), success}, {QStringLiteral("message"), message}};
}

QString apiResultLogText(const QJsonObject &logObject)
{
    return formatLogValue(QJsonValue(logObject));
}
