#include "screens/stage_filter.h"

#include <QSet>

namespace StageFilter {

QList<Stage> deriveStages(const QList<Task> &tasks)
{
    QList<Stage> stages;
    QSet<QString> seen;
    for (const Task &task : tasks) {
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
    const QString query = searchQuery.toLower();
    for (const Task &task : tasks) {
        if (!query.isEmpty() && !task.nameText().toLower().contains(query))
            continue;
        if (stageId && task.stageId != stageId)
            continue;
        kept << task;
    }
    return kept;
}

} // namespace StageFilter
