#pragma once

#include <QVariant>
#include <QVariantMap>

#include <optional>

#include "services/work_records.h"

// Route arguments. Arguments that passed through QML arrive as script values and are turned
// back into what was sent here.

// A map with text keys, or nothing when the argument has another shape.
std::optional<QVariantMap> routeArgumentMap(const QVariant &argument);
// A project or task as a screen sent it, or as a record {id, name} (the running timer's).
std::optional<Project> routeProject(const QVariant &argument);
std::optional<Task> routeTask(const QVariant &argument);
