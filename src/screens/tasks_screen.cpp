#include "screens/tasks_screen.h"

#include "common/clock.h"
#include "common/json_text.h"
#include "common/log.h"
#include "screens/display_format.h"
#include "screens/load_outcome.h"
#include "screens/route_argument.h"
#include "screens/stage_filter.h"
#include "services/api_service.h"
#include "services/tracking_engine.h"

#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonObject>
#include <QPointer>

namespace {
const char *const FailedToLoad = QT_TRANSLATE_NOOP("TasksScreen", "Failed to load tasks");
} // namespace

TasksScreen::TasksScreen(QObject *parent) : QObject(parent), m_rows(new TaskListModel(this))
{
    // Tiles follow the session as it starts and ends.
    TrackingEngine *engine = TrackingEngine::instance();
    connect(engine, &TrackingEngine::isTimerRunningChanged, this, &TasksScreen::followSession);
    connect(engine, &TrackingEngine::currentTaskChanged, this, &TasksScreen::followSession);
    followSession();
}

QString TasksScreen::projectName() const
{
    return m_project ? m_project->nameText() : QString();
}

void TasksScreen::setSearchQuery(const QString &query)
{
    if (m_searchQuery == query)
        return;
    m_searchQuery = query;
    emit searchQueryChanged();
    rebuild();
}

void TasksScreen::setIsLoading(bool loading)
{
    if (m_isLoading == loading)
        return;
    m_isLoading = loading;
    emit isLoadingChanged();
}

void TasksScreen::setErrorMessage(const QString &message)
{
    if (m_errorMessage == message)
        return;
    m_errorMessage = message;
    emit errorMessageChanged();
}

QString TasksScreen::emptyMessage() const
{
    return m_searchQuery.isEmpty() ? tr("No tasks available for this project")
                                   : tr("Try adjusting your search or filters");
}

QString TasksScreen::todayText() const { return DisplayFormat::shortHours(m_hoursToday); }
QString TasksScreen::weekText() const { return DisplayFormat::shortHours(m_hoursThisWeek); }
QString TasksScreen::monthText() const { return DisplayFormat::shortHours(m_hoursThisMonth); }

void TasksScreen::followSession()
{
    const auto *engine = TrackingEngine::instance();
    const std::optional<qint64> running = engine->isTimerRunning() ? engine->currentTaskId() : std::nullopt;
    if (running == m_runningTaskId)
        return;
    m_runningTaskId = running;
    m_rows->setRunningTaskId(running);
}

void TasksScreen::setRouteArgument(const QVariant &argument)
{
    const std::optional<Project> project = routeProject(argument);
    if (!project) {
        setErrorMessage(tr("No project selected"));
        setIsLoading(false);
        return;
    }
    m_project = *project;
    emit projectChanged();
    loadTasks();
}

void TasksScreen::loadTasks()
{
    if (!m_project)
        return;
    QCoro::connect(fetchTasks(), this, [] {});
}

QCoro::Task<> TasksScreen::fetchTasks()
{
    if (!m_project)
        co_return;
    QPointer<TasksScreen> self(this);
    setIsLoading(true);
    setErrorMessage(QString());

    const std::optional<qint64> projectId = m_project->id;
    if (!projectId) {
        // A record without a usable id cannot be asked for: said plainly instead of sending 0.
        setErrorMessage(tr("Error loading tasks: the project has no id"));
        setIsLoading(false);
        co_return;
    }
    const ApiResult<TasksAnswer> result = co_await ApiService::getTasks(*projectId);
    logDebugLine(lcScreens, QStringLiteral("Tasks response: ") + result.logText());
    if (!self)
        co_return;

    if (const std::optional<LoadFailure> failure = LoadFailure::of(result, tr(FailedToLoad))) {
        setErrorMessage(failure->message);
        setIsLoading(false);
        if (failure->sessionExpired)
            emit authenticationExpired();
        co_return;
    }
    const TasksAnswer &answer = result.value();
    const QJsonArray stages = answer.stagesSent.toArray();
    logDebugLine(lcScreens, QStringLiteral("Tasks data: ") + formatLogValue(answer.tasksSent));
    logDebugLine(lcScreens, QStringLiteral("Stages data: ") + formatLogValue(answer.stagesSent));
    logDebugLine(lcScreens, QStringLiteral("Number of stages: %1").arg(stages.size()));
    for (const QJsonValue &stage : stages) {
        const QJsonObject record = stage.toObject();
        logDebugLine(lcScreens, QStringLiteral("Stage: %1 - Sequence: %2")
                    .arg(formatLogValue(record.value(QStringLiteral("name"))),
                         formatLogValue(record.value(QStringLiteral("sequence")))));
    }
    applyResponse(answer);
}

void TasksScreen::applyResponse(const TasksAnswer &answer)
{
    m_tasks = answer.tasks;
    m_stages = answer.stages;
    m_stagesDerived = false;
    m_hoursToday = answer.hoursToday;
    m_hoursThisWeek = answer.hoursThisWeek;
    m_hoursThisMonth = answer.hoursThisMonth;

    if (!m_stages.isEmpty()) {
        QStringList names;
        for (const Stage &stage : std::as_const(m_stages))
            names << stage.name.value_or(QString());
        logDebugLine(lcScreens, QStringLiteral("Stages: ") + names.join(QStringLiteral(", ")));
    } else if (!m_tasks.isEmpty()) {
        const QList<Stage> derived = StageFilter::deriveStages(m_tasks);
        if (!derived.isEmpty()) {
            m_stages = derived;
            m_stagesDerived = true;
            QJsonArray shown;
            for (const Stage &stage : derived)
                shown << QJsonObject{{QStringLiteral("id"), *stage.id}, {QStringLiteral("name"), *stage.name}, {QStringLiteral("sequence"), stage.sequence}};
            logDebugLine(lcScreens, QStringLiteral("Derived stages from tasks: ") + formatLogValue(QJsonValue(shown)));
        }
    }
    rebuild();
    setIsLoading(false);
}

void TasksScreen::rebuild()
{
    m_rows->setRunningTaskId(m_runningTaskId);
    m_rows->setRecords(StageFilter::filterTasks(m_tasks, m_searchQuery, m_selectedStageId));

    QVariantList chips;
    chips << QVariantMap{{QStringLiteral("label"), tr("All Tasks (%1)").arg(m_tasks.size())},
                         {QStringLiteral("selected"), !m_selectedStageId.has_value()}};
    for (const Stage &stage : std::as_const(m_stages)) {
        // A derived stage has no count from the server: it shows how many tasks it selects.
        const qint64 count = m_stagesDerived ? StageFilter::filterTasks(m_tasks, QString(), stage.id).size()
                                             : static_cast<qint64>(stage.taskCount);
        chips << QVariantMap{{QStringLiteral("label"), QStringLiteral("%1 (%2)").arg(stage.name.value_or(tr("Unknown"))).arg(count)},
                             {QStringLiteral("selected"), stage.id.has_value() && stage.id == m_selectedStageId}};
    }
    m_chips = chips;
    emit tasksChanged();
}

void TasksScreen::openTask(int row)
{
    if (row < 0 || row >= m_rows->count() || !m_project)
        return;
    emit openTaskDetail({{QStringLiteral("task"), QVariant::fromValue(m_rows->at(row))},
                         {QStringLiteral("project"), QVariant::fromValue(*m_project)}});
}

void TasksScreen::selectChip(int chip)
{
    if (chip <= 0 || chip > m_stages.size()) {
        m_selectedStageId.reset();
    } else {
        const std::optional<qint64> id = m_stages.at(chip - 1).id;
        m_selectedStageId = (id && id == m_selectedStageId) ? std::nullopt : id;
    }
    rebuild();
}

void TasksScreen::stopRunningTimer()
{
    QPointer<TasksScreen> self(this);
    QCoro::connect(TrackingEngine::instance()->stopTimer(), this, [self] {
        if (self)
            self->followSession();
    });
}

void TasksScreen::sendTestNotification()
{
    QCoro::connect(TrackingEngine::instance()->testNotification(), this,
                   [this] { emit testNotificationSent(); });
}
