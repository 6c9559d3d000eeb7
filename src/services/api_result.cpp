#include "services/api_result.h"

QVariantMap ApiResult::toMap() const
{
    if (hasData)
        return {{QStringLiteral("success"), success}, {QStringLiteral("data"), data.toVariantMap()}};
    return {{QStringLiteral("success"), success}, {QStringLiteral("message"), message}};
}
