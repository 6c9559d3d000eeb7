/*
 * Presents tasks as list rows with a display name, an initial, a colour index, today's hours and a
 * running flag. The running task's id is held here, and changing it refreshes only the running
 * role of the rows that lose or gain it.
 */
#include "screens/task_list_model.h"

#include "screens/display_format.h"

#include <QCoreApplication>

namespace {
QString displayName(const Task &task)
{
    return task.name.value_or(QCoreApplication::translate("TaskListModel", "Unnamed Task"));
}
} // namespace

void TaskListModel::setRunningTaskId(std::optional<qint64> taskId)
{
    if (m_runningTaskId == taskId)
        return;
    const std::optional<qint64> before = m_runningTaskId;
    m_runningTaskId = taskId;
    for (int row = 0; row < count(); ++row) {
        // Rows of the previous and the new running task are refreshed; for example, a change from
        // 3 to 5 updates the rows with ids 3 and 5. A task without an id counts as 0.
        const qint64 id = m_records.at(row).id.value_or(0);
        if (id == before || id == taskId)
            emit dataChanged(index(row), index(row), {RunningRole});
    }
}

int TaskListModel::colorIndexFor(const QString &name)
{
    // Unsigned arithmetic wraps on long names, so the hash stays defined. For example, "AB" gives
    // 65*31+66 = 2081, and 2081 % 5 = 1.
    quint32 hash = 0;
    for (const QChar c : name)
        hash = hash * 31 + c.unicode();
    return static_cast<int>(hash % 5);
}

bool TaskListModel::isRunning(const Task &task) const
{
    // A task the server sent without an id stands for id 0, as the session records it.
    return m_runningTaskId.has_value() && task.id.value_or(0) == *m_runningTaskId;
}

QVariant TaskListModel::data(const QModelIndex &index, int role) const
{
    const Task *record = recordAt(index);
    if (!record)
        return {};
    const Task &task = *record;
    switch (role) {
    case NameRole:
        return displayName(task);
    case InitialRole:
        return DisplayFormat::taskInitial(task.nameText());
    case ColorIndexRole:
        // Hashing the shown name gives every unnamed task the same colour.
        return colorIndexFor(displayName(task));
    case HoursRole:
        return DisplayFormat::shortHours(task.hoursToday);
    case HoursActiveRole:
        return task.hoursToday > 0;
    case RunningRole:
        return isRunning(task);
    default:
        return {};
    }
}

QHash<int, QByteArray> TaskListModel::roleNames() const
{
    return {{NameRole, "name"}, {InitialRole, "initial"}, {ColorIndexRole, "colorIndex"},
            {HoursRole, "hours"}, {HoursActiveRole, "hoursActive"}, {RunningRole, "running"}};
}
