#pragma once

#include <QList>
#include <QString>

#include <optional>

#include "services/work_records.h"

// The stage chips of the tasks screen: the server's stages, or stages derived from the tasks
// when the server sent none, and the filter of tasks by search text and stage.
namespace StageFilter {

// Walks the tasks in order; the first task with a given stage name adds the stage
// {id: its stage id, name: its stage name, sequence: 999999}. Tasks without a stage id or
// name add nothing.
QList<Stage> deriveStages(const QList<Task> &tasks);

// The tasks whose name contains the search text (case-insensitive, not trimmed) and, when a
// stage is selected, whose stage id equals it; in the tasks' order.
QList<Task> filterTasks(const QList<Task> &tasks, const QString &searchQuery, std::optional<qint64> stageId);

} // namespace StageFilter
