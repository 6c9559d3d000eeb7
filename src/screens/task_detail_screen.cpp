#include "screens/task_detail_screen.h"

#include "common/clock.h"
#include "common/json_text.h"
#include "common/log.h"
#include "screens/display_format.h"
#include "screens/load_outcome.h"
#include "screens/route_argument.h"
#include "services/api_service.h"
#include "services/tracking_engine.h"
#include "utils/user_preferences.h"

#include <QCoro/QCoroSignal>
#include <QPointer>

#include <cmath>

namespace {

const QString FailedToLoad = QStringLiteral("Failed to load task details");

bool isAbsent(const QVariant &value)
{
    return !value.isValid() || value.isNull();
}

bool isInteger(const QVariant &value)
{
    switch (value.typeId()) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
        return true;
    default:
        return false;
    }
}

qint64 engineSeconds()
{
    return std::chrono::duration_cast<std::chrono::seconds>(TrackingEngine::instance()->elapsedTime()).count();
}

std::optional<QString> optionalText(const QVariant &value)
{
    if (isAbsent(value))
        return std::nullopt;
    return DisplayFormat::text(value);
}

} // namespace

TaskDetailScreen::TaskDetailScreen(QObject *parent) : QObject(parent), m_displayTimer(new ClockTimer(this))
{
    m_displayTimer->setInterval(std::chrono::seconds(1));
    connect(m_displayTimer, &ClockTimer::timeout, this, &TaskDetailScreen::tick);
    // The paused state is the engine's, whichever task it times.
    connect(TrackingEngine::instance(), &TrackingEngine::isTimerPausedChanged, this,
            &TaskDetailScreen::changed);
}

QString TaskDetailScreen::taskName() const
{
    const QVariant name = m_task ? m_task->value(QStringLiteral("name")) : QVariant();
    return isAbsent(name) ? QStringLiteral("Unnamed Task") : DisplayFormat::text(name);
}

QString TaskDetailScreen::taskInitial() const
{
    const QVariant name = m_task ? m_task->value(QStringLiteral("name")) : QVariant();
    return DisplayFormat::taskInitial(DisplayFormat::text(name));
}

QString TaskDetailScreen::projectName() const
{
    const QVariant name = m_project ? m_project->value(QStringLiteral("name")) : QVariant();
    return isAbsent(name) ? QStringLiteral("No project") : DisplayFormat::text(name);
}

bool TaskDetailScreen::isPaused() const
{
    return TrackingEngine::instance()->isTimerPaused();
}

QString TaskDetailScreen::elapsedText() const { return DisplayFormat::clock(m_elapsedSeconds); }

QString TaskDetailScreen::todayText() const
{
    return DisplayFormat::hoursMinutes(m_task ? DisplayFormat::number(m_task->value(QStringLiteral("time_spent_today"))) : 0);
}

QString TaskDetailScreen::weekText() const
{
    return DisplayFormat::hoursMinutes(m_task ? DisplayFormat::number(m_task->value(QStringLiteral("time_spent_weekly"))) : 0);
}

void TaskDetailScreen::setDescriptionDraft(const QString &text)
{
    if (m_descriptionDraft == text)
        return;
    m_descriptionDraft = text;
    emit descriptionDraftChanged();
}

void TaskDetailScreen::setRouteArgument(const QVariant &argument)
{
    const std::optional<QVariantMap> arguments = routeArgumentMap(argument);
    if (!arguments) {
        m_errorMessage = QStringLiteral("No task selected");
        m_isLoading = false;
        emit changed();
        return;
    }
    const QVariantMap &map = *arguments;
    const QVariant task = map.value(QStringLiteral("task"));
    const QVariant project = map.value(QStringLiteral("project"));
    if (task.typeId() == QMetaType::QVariantMap)
        m_task = task.toMap();
    if (project.typeId() == QMetaType::QVariantMap)
        m_project = project.toMap();
    if (!m_task) {
        // Nothing could ever load: say so instead of spinning for ever.
        m_errorMessage = QStringLiteral("No task selected");
        m_isLoading = false;
    }
    emit changed();
    loadTaskDetails();
    _checkExistingTimer();
    QCoro::connect(_checkAutoStartPreference(), this, [] {});
}

void TaskDetailScreen::loadTaskDetails()
{
    if (!m_task)
        return;
    QCoro::connect(_loadTaskDetails(), this, [] {});
}

QCoro::Task<> TaskDetailScreen::_loadTaskDetails()
{
    if (!m_task)
        co_return;
    QPointer<TaskDetailScreen> self(this);
    m_isLoading = true;
    m_errorMessage.clear();
    emit changed();

    const std::optional<qint64> taskId = DisplayFormat::id(m_task->value(QStringLiteral("id")));
    QString error;
    if (!taskId) {
        error = QStringLiteral("Error loading task details: the task has no id");
    } else {
        const QVariantMap result = co_await ApiService::getTaskDetails(*taskId);
        logLine(lcScreens, QStringLiteral("Task details response: ") + formatLogValue(QVariant(result)));
        if (!self)
            co_return;
        const LoadOutcome outcome = LoadOutcome::from(result, FailedToLoad);
        if (!outcome.ok) {
            error = outcome.message;
        } else {
            const QVariant details = outcome.data.value(QStringLiteral("data"));
            if (details.typeId() == QMetaType::QVariantMap) {
                if (const std::optional<QString> failure = applyDetails(details.toMap())) {
                    logLine(lcScreens, QStringLiteral("Error loading task details: ") + *failure);
                    error = QStringLiteral("Error loading task details: ") + *failure;
                }
            } else if (!isAbsent(details)) {
                logLine(lcScreens, QStringLiteral("Error loading task details: data is not a record"));
                error = QStringLiteral("Error loading task details: data is not a record");
            }
        }
    }
    m_errorMessage = error;
    m_isLoading = false;
    emit changed();
}

std::optional<QString> TaskDetailScreen::applyDetails(const QVariantMap &details)
{
    const QVariant today = details.value(QStringLiteral("time_spent_today"));
    const QVariant weekly = details.value(QStringLiteral("time_spent_weekly"));
    const QVariant lastTimesheet = details.value(QStringLiteral("last_timesheet_id"));
    const double todayMinutes = DisplayFormat::number(today);
    if (todayMinutes > 0 && todayMinutes != std::floor(todayMinutes))
        return QStringLiteral("time_spent_today is not a whole number of minutes: %1").arg(formatLogValue(today));
    if (!isAbsent(lastTimesheet) && !isInteger(lastTimesheet))
        return QStringLiteral("last_timesheet_id is not an integer: %1").arg(formatLogValue(lastTimesheet));

    QVariantMap enriched = *m_task;
    enriched.insert(QStringLiteral("time_spent_today"), todayMinutes / 60.0);
    enriched.insert(QStringLiteral("time_spent_weekly"), DisplayFormat::number(weekly) / 60.0);
    m_task = enriched;
    if (todayMinutes > 0)
        m_elapsedSeconds = static_cast<qint64>(todayMinutes) * 60;
    const QString description = DisplayFormat::text(details.value(QStringLiteral("description")));
    if (!description.isEmpty()) {
        m_descriptionText = description;
        m_descriptionTime = Clock::now();
    }
    return std::nullopt;
}

void TaskDetailScreen::_checkExistingTimer()
{
    const auto *engine = TrackingEngine::instance();
    if (!m_task || !engine->isTimerRunning())
        return;
    if (engine->currentTaskId() != DisplayFormat::id(m_task->value(QStringLiteral("id"))))
        return;
    m_isRunning = true;
    m_elapsedSeconds = engineSeconds();
    _startTimer();
    emit changed();
}

QCoro::Task<> TaskDetailScreen::_checkAutoStartPreference()
{
    QPointer<TaskDetailScreen> self(this);
    const bool autoStart = co_await UserPreferences::autoStartTimer();
    if (!self || !autoStart || TrackingEngine::instance()->isTimerRunning() || !m_task)
        co_return;
    co_await Clock::sleepFor(std::chrono::milliseconds(500));
    if (self)
        co_await self->_startTimerTracking();
}

void TaskDetailScreen::toggleTimer()
{
    if (m_busy)
        return;
    if (m_isRunning)
        QCoro::connect(_stopTimer(), this, [] {});
    else
        QCoro::connect(_startTimerTracking(), this, [] {});
}

void TaskDetailScreen::answerSwitch(bool switchTask)
{
    emit switchAnswered(switchTask);
}

QCoro::Task<> TaskDetailScreen::_startTimerTracking()
{
    QPointer<TaskDetailScreen> self(this);
    auto *engine = TrackingEngine::instance();
    const std::optional<qint64> taskId = m_task ? DisplayFormat::id(m_task->value(QStringLiteral("id"))) : std::nullopt;
    const std::optional<qint64> projectId = m_project ? DisplayFormat::id(m_project->value(QStringLiteral("id"))) : std::nullopt;
    if (!taskId || !projectId) {
        emit showError(QStringLiteral("Error starting timer: ")
                       + (!taskId ? QStringLiteral("the task has no id") : QStringLiteral("no project selected")));
        co_return;
    }
    m_busy = true;
    if (engine->isTimerRunning() && engine->currentTaskId() == taskId) {
        // This task's session already runs (started elsewhere): show it, never start a second.
        m_busy = false;
        _checkExistingTimer();
        co_return;
    }
    if (engine->isTimerRunning()) {
        const std::optional<QString> running = engine->currentTaskName();
        emit confirmSwitchTask(running && !running->isEmpty() ? *running : QStringLiteral("Another task"), taskName());
        const bool switchTask = co_await qCoro(this, &TaskDetailScreen::switchAnswered);
        if (!self)
            co_return;
        if (!switchTask) {
            m_busy = false;
            co_return;
        }
        co_await engine->stopTimer();
        if (!self)
            co_return;
    }
    co_await engine->startTimer(*taskId, *projectId, optionalText(m_project->value(QStringLiteral("name"))),
                                optionalText(m_task->value(QStringLiteral("name"))));
    if (!self)
        co_return;
    m_busy = false;
    if (!engine->isTimerRunning() || engine->currentTaskId() != taskId) {
        emit showError(QStringLiteral("Error starting timer: the session did not start"));
        co_return;
    }
    m_isRunning = true;
    if (!m_descriptionDraft.isEmpty()) {
        m_descriptionText = m_descriptionDraft.trimmed();
        m_descriptionTime = Clock::now();
        setDescriptionDraft(QString());
    }
    m_elapsedSeconds = engineSeconds();
    _startTimer();
    emit changed();
    emit showSuccess(QStringLiteral("Timer started - running in background"));
}

QCoro::Task<> TaskDetailScreen::_stopTimer()
{
    QPointer<TaskDetailScreen> self(this);
    m_busy = true;
    co_await TrackingEngine::instance()->stopTimer();
    if (!self)
        co_return;
    m_busy = false;
    m_isRunning = false;
    stopDisplayTimer();
    emit changed();
    emit showSuccess(QStringLiteral("Timer stopped"));
}

void TaskDetailScreen::resumeTimer()
{
    QPointer<TaskDetailScreen> self(this);
    QCoro::connect(TrackingEngine::instance()->resumeTimer(), this, [self] {
        if (!self)
            return;
        self->m_elapsedSeconds = engineSeconds();
        emit self->changed();
    });
}

void TaskDetailScreen::_startTimer()
{
    m_displayTimer->start();
}

void TaskDetailScreen::stopDisplayTimer()
{
    m_displayTimer->stop();
}

void TaskDetailScreen::tick()
{
    if (TrackingEngine::instance()->isTimerRunning())
        m_elapsedSeconds = engineSeconds();
    else
        ++m_elapsedSeconds;
    emit changed();
}
