#pragma once

#include <optional>

#include "screens/record_list_model.h"
#include "services/work_records.h"

// The task tiles of the tasks screen, one row per task shown; the task whose session runs is
// marked.
class TaskListModel : public RecordListModel<Task>
{
    Q_OBJECT
    QML_ANONYMOUS

public:
    enum Role {
        NameRole = Qt::UserRole + 1, // "Unnamed Task" when the server sent none
        InitialRole,
        ColorIndexRole, // 0-4; a task keeps its colour from run to run
        HoursRole,      // hours today, short form
        HoursActiveRole,
        RunningRole,
    };

    using RecordListModel::RecordListModel;

    // Only the rows whose running mark changes are told.
    void setRunningTaskId(std::optional<qint64> taskId);

    static int colorIndexFor(const QString &name);

    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

private:
    bool isRunning(const Task &task) const;

    std::optional<qint64> m_runningTaskId;
};
