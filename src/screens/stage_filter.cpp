#include "screens/stage_filter.h"

#include "screens/display_format.h"

#include <QSet>

namespace StageFilter {

QVariantList deriveStages(const QVariantList &tasks)
{
    QVariantList stages;
    QSet<QString> seen;
    for (const QVariant &entry : tasks) {
        const QVariantMap task = entry.toMap();
        const QVariant stageId = task.value(QStringLiteral("stage_id"));
        const QVariant stageName = task.value(QStringLiteral("stage_name"));
        if (stageId.isNull() || stageName.isNull() || !stageId.isValid() || !stageName.isValid())
            continue;
        const QString key = DisplayFormat::text(stageName);
        if (seen.contains(key))
            continue;
        seen.insert(key);
        stages << QVariantMap{{QStringLiteral("id"), stageId},
                              {QStringLiteral("name"), stageName},
                              {QStringLiteral("sequence"), 999999}};
    }
    return stages;
}

QList<int> filterTasks(const QVariantList &tasks, const QString &searchQuery, std::optional<qint64> stageId)
{
    QList<int> kept;
    const QString query = searchQuery.toLower();
    for (int i = 0; i < tasks.size(); ++i) {
        const QVariantMap task = tasks.at(i).toMap();
        if (!query.isEmpty() && !DisplayFormat::text(task.value(QStringLiteral("name"))).toLower().contains(query))
            continue;
        if (stageId && DisplayFormat::id(task.value(QStringLiteral("stage_id"))) != stageId)
            continue;
        kept << i;
    }
    return kept;
}

} // namespace StageFilter
