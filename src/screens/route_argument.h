#pragma once

#include <QVariant>
#include <QVariantMap>

#include <optional>

// A route argument as a map with text keys, or nothing when it has another shape. Arguments
// that passed through QML arrive as script values and are turned back into maps here.
std::optional<QVariantMap> routeArgumentMap(const QVariant &argument);
