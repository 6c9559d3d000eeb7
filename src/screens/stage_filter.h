#pragma once

#include <QVariantList>
#include <QVariantMap>

#include <optional>

// The stage chips of the tasks screen: the server's stages, or stages derived from the tasks
// when the server sent none, and the filter of tasks by search text and stage.
namespace StageFilter {

// Walks the tasks in order; the first task with a given stage name adds the stage
// {"id": its stage_id, "name": its stage_name, "sequence": 999999}. Tasks without a stage id
// or name add nothing.
QVariantList deriveStages(const QVariantList &tasks);

// Indexes of the tasks whose name contains the search text (case-insensitive, not trimmed)
// and, when a stage is selected, whose stage_id equals it; in the tasks' order.
QList<int> filterTasks(const QVariantList &tasks, const QString &searchQuery, std::optional<qint64> stageId);

} // namespace StageFilter
