#include "screens/route_argument.h"

#include <QJSValue>

std::optional<QVariantMap> routeArgumentMap(const QVariant &argument)
{
    QVariant value = argument;
    if (value.metaType() == QMetaType::fromType<QJSValue>()) {
        const QJSValue script = value.value<QJSValue>();
        if (!script.isObject() || script.isArray() || script.isCallable())
            return std::nullopt;
        value = script.toVariant();
    }
    if (value.typeId() != QMetaType::QVariantMap)
        return std::nullopt;
    return value.toMap();
}
