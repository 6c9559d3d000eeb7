#pragma once

#include <QObject>
#include <QString>
#include <QVariant>
#include <QVariantList>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

#include <QCoro/QCoroTask>

#include "screens/task_list_model.h"

#include <optional>


// The tasks of one project: stage chips, search, the project's hours, and the task whose
// timer session runs marked with its running clock.
class TasksScreen : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString projectName READ projectName NOTIFY projectChanged)
    Q_PROPERTY(bool isLoading READ isLoading NOTIFY isLoadingChanged)
    Q_PROPERTY(QString errorMessage READ errorMessage NOTIFY errorMessageChanged) // empty: none
    Q_PROPERTY(QString searchQuery READ searchQuery WRITE setSearchQuery NOTIFY searchQueryChanged)
    Q_PROPERTY(bool hasTasks READ hasTasks NOTIFY tasksChanged)
    // The tasks that match the search and the selected stage.
    Q_PROPERTY(TaskListModel *filteredTasks READ filteredTasks CONSTANT)
    // Chips: label, selected; the first is "All Tasks (n)".
    Q_PROPERTY(QVariantList stageChips READ stageChips NOTIFY tasksChanged)
    Q_PROPERTY(bool showSwipeHint READ showSwipeHint NOTIFY tasksChanged)
    Q_PROPERTY(QString emptyMessage READ emptyMessage NOTIFY tasksChanged)
    Q_PROPERTY(QString todayText READ todayText NOTIFY tasksChanged)
    Q_PROPERTY(QString weekText READ weekText NOTIFY tasksChanged)
    Q_PROPERTY(QString monthText READ monthText NOTIFY tasksChanged)

public:
    explicit TasksScreen(QObject *parent = nullptr);

    QString projectName() const;
    bool isLoading() const { return m_isLoading; }
    QString errorMessage() const { return m_errorMessage; }
    QString searchQuery() const { return m_searchQuery; }
    void setSearchQuery(const QString &query);
    bool hasTasks() const { return !m_tasks.isEmpty(); }
    TaskListModel *filteredTasks() const { return m_rows; }
    QVariantList stageChips() const { return m_chips; }
    bool showSwipeHint() const { return m_stages.size() > 3; }
    QString emptyMessage() const;
    QString todayText() const;
    QString weekText() const;
    QString monthText() const;

    const QList<Stage> &stages() const { return m_stages; }
    std::optional<qint64> selectedStageId() const { return m_selectedStageId; }

    // The route argument, read once the view is shown: a project record, anything else is
    // "No project selected".
    Q_INVOKABLE void setRouteArgument(const QVariant &argument);
    Q_INVOKABLE void loadTasks();
    Q_INVOKABLE void openTask(int row);    // a row of filteredTasks
    Q_INVOKABLE void selectChip(int chip); // 0 is "All Tasks"
    Q_INVOKABLE void stopRunningTimer();
    Q_INVOKABLE void sendTestNotification();

    QCoro::Task<> fetchTasks();

signals:
    void projectChanged();
    void isLoadingChanged();
    void errorMessageChanged();
    void searchQueryChanged();
    void tasksChanged();

    void openTaskDetail(const QVariantMap &arguments); // {task: a Task, project: a Project}
    void authenticationExpired();
    void testNotificationSent();

private:
    void setIsLoading(bool loading);
    void setErrorMessage(const QString &message);
    void applyResponse(const TasksAnswer &answer);
    void rebuild();
    void followSession(); // the tile of the timed task

    std::optional<Project> m_project;
    QList<Task> m_tasks;
    QList<Stage> m_stages;
    bool m_stagesDerived = false;
    double m_hoursToday = 0;
    double m_hoursThisWeek = 0;
    double m_hoursThisMonth = 0;
    QString m_searchQuery;
    std::optional<qint64> m_selectedStageId;
    bool m_isLoading = true;
    QString m_errorMessage;
    std::optional<qint64> m_runningTaskId;
    TaskListModel *m_rows = nullptr;
    QVariantList m_chips;
};
