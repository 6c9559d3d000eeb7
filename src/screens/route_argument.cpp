/*
 * Turns route arguments back into maps or records. A QJSValue from QML is first unwrapped to a
 * plain variant. A value already of the requested record type is then taken as is, and a map is
 * parsed through the record's fromJson.
 */
#include "screens/route_argument.h"

#include <QJSValue>
#include <QJsonObject>

namespace {

QVariant plain(const QVariant &argument)
{
    // Values that did not come from script pass through unchanged.
    if (argument.metaType() != QMetaType::fromType<QJSValue>())
        return argument;
    const QJSValue script = argument.value<QJSValue>();
    // Arrays, functions and plain values give an empty variant, which every caller here turns into
    // nothing.
    if (!script.isObject() || script.isArray() || script.isCallable())
        return {};
    return script.toVariant();
}

template <typename Record>
std::optional<Record> routeRecord(const QVariant &argument)
{
    const QVariant value = plain(argument);
    if (value.metaType() == QMetaType::fromType<Record>())
        return value.value<Record>();
    if (value.typeId() != QMetaType::QVariantMap)
        return std::nullopt;
    // The result of fromJson is returned as it is.
    return Record::fromJson(QJsonObject::fromVariantMap(value.toMap()));
}

} // namespace

std::optional<QVariantMap> routeArgumentMap(const QVariant &argument)
{
    const QVariant value = plain(argument);
    if (value.typeId() != QMetaType::QVariantMap)
        return std::nullopt;
    return value.toMap();
}

std::optional<Project> routeProject(const QVariant &argument)
{
    return routeRecord<Project>(argument);
}

std::optional<Task> routeTask(const QVariant &argument)
{
    return routeRecord<Task>(argument);
}
