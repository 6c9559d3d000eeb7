#pragma once

#include <QAbstractListModel>
#include <QList>
#include <QtQml/qqmlregistration.h>

#include <optional>

#include "services/work_records.h"

// The task tiles of the tasks screen, one row per task shown; the task whose session runs is
// marked.
class TaskListModel : public QAbstractListModel
{
    Q_OBJECT
    QML_ANONYMOUS
    Q_PROPERTY(int count READ count NOTIFY countChanged)

public:
    enum Role {
        NameRole = Qt::UserRole + 1, // "Unnamed Task" when the server sent none
        InitialRole,
        ColorIndexRole, // 0-4; a task keeps its colour from run to run
        HoursRole,      // hours today, short form
        HoursActiveRole,
        RunningRole,
    };

    using QAbstractListModel::QAbstractListModel;

    void setTasks(const QList<Task> &tasks);
    // Only the rows whose running mark changes are told.
    void setRunningTaskId(std::optional<qint64> taskId);
    const Task &at(int row) const { return m_tasks.at(row); }
    int count() const { return int(m_tasks.size()); }

    static int colorIndexFor(const QString &name);

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

signals:
    void countChanged();

private:
    bool isRunning(const Task &task) const;

    QList<Task> m_tasks;
    std::optional<qint64> m_runningTaskId;
};
