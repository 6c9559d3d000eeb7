/*
 * Builds stage chips from tasks and filters tasks by search text and stage; both functions keep
 * the input order.
 */
#include "screens/stage_filter.h"

#include "screens/search_text.h"

#include <QSet>

namespace StageFilter {

QList<Stage> deriveStages(const QList<Task> &tasks)
{
    QList<Stage> stages;
    QSet<QString> seen;
    for (const Task &task : tasks) {
        // Duplicates are found by name, not by id: tasks (1, "Design") and (2, "Design") give one
        // stage with id 1.
        if (!task.stageId || !task.stageName || seen.contains(*task.stageName))
            continue;
        seen.insert(*task.stageName);
        Stage stage;
        stage.id = task.stageId;
        stage.name = task.stageName;
        stage.sequence = 999999;
        stages << stage;
    }
    return stages;
}

QList<Task> filterTasks(const QList<Task> &tasks, const QString &searchQuery, std::optional<qint64> stageId)
{
    QList<Task> kept;
    for (const Task &task : tasks) {
        if (!SearchText::matches(task.nameText(), searchQuery))
            continue;
        // Because optionals are compared, a task with no stage id never matches a selected stage.
        if (stageId && task.stageId != stageId)
            continue;
        kept << task;
    }
    return kept;
}

} // namespace StageFilter
