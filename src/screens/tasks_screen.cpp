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

#include <QPointer>

namespace {
const QString FailedToLoad = QStringLiteral("Failed to load tasks");

bool isTextKeyedMap(const QVariant &value)
{
    return value.typeId() == QMetaType::QVariantMap;
}
} // namespace

TasksScreen::TasksScreen(QObject *parent) : QObject(parent)
{
    // Tiles follow the session as it starts and ends.
    TrackingEngine *engine = TrackingEngine::instance();
    connect(engine, &TrackingEngine::isTimerRunningChanged, this, &TasksScreen::followSession);
    connect(engine, &TrackingEngine::currentTaskChanged, this, &TasksScreen::followSession);
    followSession();
}

QString TasksScreen::projectName() const
{
    return m_project ? DisplayFormat::text(m_project->value(QStringLiteral("name"))) : QString();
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
    return m_searchQuery.isEmpty() ? QStringLiteral("No tasks available for this project")
                                   : QStringLiteral("Try adjusting your search or filters");
}

QString TasksScreen::todayText() const { return DisplayFormat::shortHours(m_hoursToday); }
QString TasksScreen::weekText() const { return DisplayFormat::shortHours(m_hoursThisWeek); }
QString TasksScreen::monthText() const { return DisplayFormat::shortHours(m_hoursThisMonth); }

int TasksScreen::colorIndexFor(const QString &name)
{
    quint32 hash = 0;
    for (const QChar c : name)
        hash = hash * 31 + c.unicode();
    return static_cast<int>(hash % 5);
}

void TasksScreen::followSession()
{
    const auto *engine = TrackingEngine::instance();
    const std::optional<qint64> running = engine->isTimerRunning() ? engine->currentTaskId() : std::nullopt;
    if (running == m_runningTaskId)
        return;
    m_runningTaskId = running;
    rebuild();
}

void TasksScreen::setRouteArgument(const QVariant &argument)
{
    const std::optional<QVariantMap> project = routeArgumentMap(argument);
    if (!project) {
        setErrorMessage(QStringLiteral("No project selected"));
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
    QCoro::connect(_loadTasks(), this, [] {});
}

QCoro::Task<> TasksScreen::_loadTasks()
{
    if (!m_project)
        co_return;
    QPointer<TasksScreen> self(this);
    setIsLoading(true);
    setErrorMessage(QString());

    const std::optional<qint64> projectId = DisplayFormat::id(m_project->value(QStringLiteral("id")));
    if (!projectId) {
        // A record without a usable id cannot be asked for: said plainly instead of sending 0.
        setErrorMessage(QStringLiteral("Error loading tasks: the project has no id"));
        setIsLoading(false);
        co_return;
    }
    const QVariantMap result = co_await ApiService::getTasks(*projectId);
    logLine(lcScreens, QStringLiteral("Tasks response: ") + formatLogValue(QVariant(result)));
    if (!self)
        co_return;

    const LoadOutcome outcome = LoadOutcome::from(result, FailedToLoad);
    if (!outcome.ok) {
        setErrorMessage(outcome.message);
        setIsLoading(false);
        if (outcome.authenticationExpired)
            emit authenticationExpired();
        co_return;
    }
    const QVariant stages = outcome.data.value(QStringLiteral("stages"));
    logLine(lcScreens, QStringLiteral("Tasks data: ") + formatLogValue(outcome.data.value(QStringLiteral("tasks"))));
    logLine(lcScreens, QStringLiteral("Stages data: ") + formatLogValue(stages));
    logLine(lcScreens, QStringLiteral("Number of stages: %1").arg(stages.toList().size()));
    for (const QVariant &stage : stages.toList()) {
        const QVariantMap record = stage.toMap();
        logLine(lcScreens, QStringLiteral("Stage: %1 - Sequence: %2")
                    .arg(formatLogValue(record.value(QStringLiteral("name"))),
                         formatLogValue(record.value(QStringLiteral("sequence")))));
    }
    applyResponse(outcome.data);
}

void TasksScreen::applyResponse(const QVariantMap &data)
{
    // Entries that are not records are left out: they can be neither shown nor opened.
    QVariantList tasks;
    for (const QVariant &entry : data.value(QStringLiteral("tasks")).toList())
        if (isTextKeyedMap(entry))
            tasks << entry;
    QVariantList stages;
    for (const QVariant &entry : data.value(QStringLiteral("stages")).toList())
        if (isTextKeyedMap(entry))
            stages << entry;

    m_tasks = tasks;
    m_stages = stages;
    m_stagesDerived = false;
    m_hoursToday = DisplayFormat::number(data.value(QStringLiteral("hours_today")));
    m_hoursThisWeek = DisplayFormat::number(data.value(QStringLiteral("hours_this_week")));
    m_hoursThisMonth = DisplayFormat::number(data.value(QStringLiteral("hours_this_month")));

    if (!m_stages.isEmpty()) {
        QStringList names;
        for (const QVariant &stage : m_stages)
            names << DisplayFormat::text(stage.toMap().value(QStringLiteral("name")));
        logLine(lcScreens, QStringLiteral("Stages: ") + names.join(QStringLiteral(", ")));
    } else if (!m_tasks.isEmpty()) {
        const QVariantList derived = StageFilter::deriveStages(m_tasks);
        if (!derived.isEmpty()) {
            m_stages = derived;
            m_stagesDerived = true;
            logLine(lcScreens, QStringLiteral("Derived stages from tasks: ") + formatLogValue(QVariant(derived)));
        }
    }
    rebuild();
    setIsLoading(false);
}

void TasksScreen::rebuild()
{
    QVariantList rows;
    for (const int i : StageFilter::filterTasks(m_tasks, m_searchQuery, m_selectedStageId)) {
        const QVariantMap task = m_tasks.at(i).toMap();
        const QVariant rawName = task.value(QStringLiteral("name"));
        const QString name = rawName.isNull() || !rawName.isValid() ? QStringLiteral("Unnamed Task") : DisplayFormat::text(rawName);
        const double hours = DisplayFormat::number(task.value(QStringLiteral("hours_today")));
        const std::optional<qint64> id = DisplayFormat::id(task.value(QStringLiteral("id")));
        rows << QVariantMap{{QStringLiteral("index"), i},
                            {QStringLiteral("name"), name},
                            {QStringLiteral("initial"), DisplayFormat::taskInitial(DisplayFormat::text(rawName))},
                            {QStringLiteral("colorIndex"), colorIndexFor(name)},
                            {QStringLiteral("hours"), DisplayFormat::shortHours(hours)},
                            {QStringLiteral("hoursActive"), hours > 0},
                            {QStringLiteral("running"), m_runningTaskId.has_value() && id.value_or(0) == *m_runningTaskId}};
    }
    m_rows = rows;

    QVariantList chips;
    chips << QVariantMap{{QStringLiteral("label"), QStringLiteral("All Tasks (%1)").arg(m_tasks.size())},
                         {QStringLiteral("selected"), !m_selectedStageId.has_value()}};
    for (const QVariant &entry : m_stages) {
        const QVariantMap stage = entry.toMap();
        const QVariant rawName = stage.value(QStringLiteral("name"));
        const QString name = rawName.isNull() || !rawName.isValid() ? QStringLiteral("Unknown") : DisplayFormat::text(rawName);
        const std::optional<qint64> id = DisplayFormat::id(stage.value(QStringLiteral("id")));
        // A derived stage has no count from the server: it shows how many tasks it selects.
        const qint64 count = m_stagesDerived ? StageFilter::filterTasks(m_tasks, QString(), id).size()
                                     : static_cast<qint64>(DisplayFormat::number(stage.value(QStringLiteral("task_count"))));
        chips << QVariantMap{{QStringLiteral("label"), QStringLiteral("%1 (%2)").arg(name).arg(count)},
                             {QStringLiteral("selected"), id.has_value() && id == m_selectedStageId}};
    }
    m_chips = chips;
    emit tasksChanged();
}

void TasksScreen::openTask(int index)
{
    if (index < 0 || index >= m_tasks.size() || !m_project)
        return;
    emit openTaskDetail({{QStringLiteral("task"), m_tasks.at(index)}, {QStringLiteral("project"), *m_project}});
}

void TasksScreen::selectChip(int chip)
{
    if (chip <= 0 || chip > m_stages.size()) {
        m_selectedStageId.reset();
    } else {
        const std::optional<qint64> id = DisplayFormat::id(m_stages.at(chip - 1).toMap().value(QStringLiteral("id")));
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
