/*
 * Drives the task detail view. It reads the task and project from the route argument, loads the
 * server's time figures, and starts, stops and resumes the tracking engine's session for this
 * task. The clock reads the engine's elapsed time, refreshed each second while this task's session
 * runs, and engine signals keep m_isRunning in step when the session changes elsewhere. While a
 * start or stop is waiting, m_busy is set so that followEngine leaves m_isRunning to that
 * coroutine. Questions to the user emit a signal and then await the view's matching answer signal.
 */
#include "screens/task_detail_screen.h"

#include "common/clock.h"
#include "common/json_text.h"
#include "common/log.h"
#include "screens/display_format.h"
#include "screens/load_outcome.h"
#include "screens/route_argument.h"
#include "services/api_service.h"
#include "services/session_ledger.h"
#include "services/task_notes.h"
#include "services/tracking_engine.h"
#include "utils/screenshot_consent.h"
#include "utils/user_preferences.h"

#include <QCoreApplication>
#include <QCoro/QCoroSignal>
#include <QPointer>

#include <cmath>

namespace {

const char *const FailedToLoad = QT_TRANSLATE_NOOP("TaskDetailScreen", "Failed to load task details");

qint64 engineSeconds()
{
    // Truncates the engine's elapsed duration to whole seconds; for example, 65.9 s reads as 65.
    return std::chrono::duration_cast<std::chrono::seconds>(TrackingEngine::instance()->elapsedTime()).count();
}

} // namespace

TaskDetailScreen::TaskDetailScreen(QObject *parent) : QObject(parent), m_displayTimer(new ClockTimer(this))
{
    // One-second ticks match the clock's resolution; the timer runs only while this task's session
    // is shown as running.
    m_displayTimer->setInterval(std::chrono::seconds(1));
    connect(m_displayTimer, &ClockTimer::timeout, this, &TaskDetailScreen::tick);
    // Chaining changed into clockChanged makes every general refresh also refresh the clock-bound
    // texts.
    connect(this, &TaskDetailScreen::changed, this, &TaskDetailScreen::clockChanged);
    // The paused state is the engine's, whichever task it times.
    TrackingEngine *engine = TrackingEngine::instance();
    connect(engine, &TrackingEngine::isTimerPausedChanged, this, [this] {
        // The clock stops at the figure the session froze at, not at the last second's tick.
        if (m_isRunning)
            m_elapsedSeconds = engineSeconds();
        emit changed();
    });
    // A start or stop and a change of the timed task are both handled by the same reconciliation,
    // followEngine.
    connect(engine, &TrackingEngine::isTimerRunningChanged, this, &TaskDetailScreen::followEngine);
    connect(engine, &TrackingEngine::currentTaskChanged, this, &TaskDetailScreen::followEngine);
}

void TaskDetailScreen::followEngine()
{
    const TrackingEngine *engine = TrackingEngine::instance();
    // The session shown here has stopped: the clock shows the total the stop counted, also
    // while the stop still finishes (its last screenshot, the notice).
    if (m_isRunning && !engine->isTimerRunning()) {
        m_elapsedSeconds = std::chrono::duration_cast<std::chrono::seconds>(engine->ledger().stoppedTotal()).count();
        emit changed();
    }
    // mine is true only when the engine times this very task; a missing task or another task's
    // session gives false.
    const bool mine = m_task && engine->isTimerRunning() && engine->currentTaskId() == m_task->id;
    // While this screen's own start or stop is waiting, those coroutines set m_isRunning
    // themselves, so this returns early instead of racing them.
    if (mine == m_isRunning || m_busy)
        return;
    m_isRunning = mine;
    if (mine) {
        m_elapsedSeconds = engineSeconds();
        startDisplayTimer();
    } else {
        stopDisplayTimer();
    }
    emit changed();
}

void TaskDetailScreen::showNote()
{
    if (!m_task || !m_task->id)
        return;
    // A stored note replaces the description; without one, the fields keep what they held.
    if (const std::optional<TaskNotes::Note> note = TaskNotes::load(*m_task->id)) {
        m_descriptionText = note->text;
        m_descriptionTime = note->writtenAt;
    }
}

QString TaskDetailScreen::taskName() const
{
    return m_task && m_task->name ? *m_task->name : tr("Unnamed Task");
}

QString TaskDetailScreen::taskInitial() const
{
    return DisplayFormat::taskInitial(m_task ? m_task->nameText() : QString());
}

QString TaskDetailScreen::projectName() const
{
    return m_project && m_project->name ? *m_project->name : tr("No project");
}

bool TaskDetailScreen::isPaused() const
{
    return TrackingEngine::instance()->isTimerPaused();
}

QString TaskDetailScreen::elapsedText() const { return DisplayFormat::clock(m_elapsedSeconds); }

// The server's figures plus what the running session of this task added since they came.
QString TaskDetailScreen::todayText() const
{
    // Example: the server reports 1.5 h today, the engine is at 5400 s and 1800 s were tracked at
    // load, so 3600 s are added and 2.5 h is shown. The max keeps a lower engine figure from
    // subtracting time.
    const qint64 added = m_isRunning ? std::max<qint64>(0, engineSeconds() - m_trackedAtLoad) : 0;
    return DisplayFormat::hoursMinutes(m_hoursToday + added / 3600.0);
}

QString TaskDetailScreen::weekText() const
{
    const qint64 added = m_isRunning ? std::max<qint64>(0, engineSeconds() - m_trackedAtLoad) : 0;
    return DisplayFormat::hoursMinutes(m_hoursThisWeek + added / 3600.0);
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
        // An argument that is not a map ends loading at once, before any fetch is attempted.
        m_errorMessage = tr("No task selected");
        m_isLoading = false;
        emit changed();
        return;
    }
    m_task = routeTask(arguments->value(QStringLiteral("task")));
    m_project = routeProject(arguments->value(QStringLiteral("project")));
    if (!m_task) {
        // Nothing could ever load: say so instead of spinning for ever.
        m_errorMessage = tr("No task selected");
        m_isLoading = false;
    }
    // The note is shown before the fetch, so applyDetails sees a non-empty description and keeps
    // the local one.
    showNote();
    emit changed();
    // The fetch and the session check run first; the auto-start then waits for a preference and
    // half a second before acting.
    loadTaskDetails();
    followExistingSession();
    QCoro::connect(autoStartIfWanted(), this, [] {});
}

void TaskDetailScreen::loadTaskDetails()
{
    if (!m_task)
        return;
    QCoro::connect(fetchTaskDetails(), this, [] {});
}

QCoro::Task<> TaskDetailScreen::fetchTaskDetails()
{
    if (!m_task)
        co_return;
    QPointer<TaskDetailScreen> self(this);
    // Set before the wait so the view shows the spinner and hides any old error during the
    // request.
    m_isLoading = true;
    m_errorMessage.clear();
    emit changed();

    const std::optional<qint64> taskId = m_task->id;
    QString error;
    if (!taskId) {
        error = tr("Error loading task details: the task has no id");
    } else {
        const ApiResult<TaskDetailsAnswer> result = co_await ApiService::getTaskDetails(*taskId);
        logDebugLine(lcScreens, QStringLiteral("Task details response: ") + result.logText());
        // After the wait the screen may be gone, and touching members would then be invalid.
        if (!self)
            co_return;
        if (result.errorKind() == ApiErrorKind::MalformedAnswer)
            logLine(lcScreens, result.message());
        // A failure's message wins; a success without a details record leaves the figures
        // unchanged and shows no error.
        if (const std::optional<LoadFailure> failure = LoadFailure::of(result, tr(FailedToLoad)))
            error = failure->message;
        else if (result.value().details)
            applyDetails(*result.value().details);
    }
    m_errorMessage = error;
    m_isLoading = false;
    emit changed();
}

void TaskDetailScreen::applyDetails(const TaskDetails &details)
{
    // For example, 90 minutes today gives 1.5 hours.
    m_hoursToday = details.minutesToday / 60.0;
    m_hoursThisWeek = details.minutesThisWeek / 60.0;
    // Recording the engine's seconds now means only the seconds tracked after this load are added
    // to today and this week.
    m_trackedAtLoad = m_isRunning ? engineSeconds() : 0;
    // The running session's clock stays the session's.
    if (details.minutesToday > 0 && !m_isRunning)
        m_elapsedSeconds = static_cast<qint64>(details.minutesToday) * 60;
    // The worker's own words, kept on this machine, come before the server's.
    if (!details.description.isEmpty() && m_descriptionText.isEmpty()) {
        m_descriptionText = details.description;
        // The description is stamped with the load time, which makes hasRecentActivity true.
        m_descriptionTime = Clock::now();
    }
}

void TaskDetailScreen::followExistingSession()
{
    const auto *engine = TrackingEngine::instance();
    if (!m_task || !engine->isTimerRunning())
        return;
    // A session of another task is left alone, and this screen keeps its own stopped clock.
    if (engine->currentTaskId() != m_task->id)
        return;
    m_isRunning = true;
    m_elapsedSeconds = engineSeconds();
    startDisplayTimer();
    emit changed();
}

QCoro::Task<> TaskDetailScreen::autoStartIfWanted()
{
    QPointer<TaskDetailScreen> self(this);
    const bool autoStart = co_await UserPreferences::autoStartTimer();
    // There is no auto-start when the preference is off, when any session already runs (that case
    // would need the switch question), or when there is no task.
    if (!self || !autoStart || TrackingEngine::instance()->isTimerRunning() || !m_task)
        co_return;
    // The screen can close during the half-second delay, so the QPointer is checked again before
    // starting.
    co_await Clock::sleepFor(std::chrono::milliseconds(500));
    if (self)
        co_await self->startTracking();
}

void TaskDetailScreen::toggleTimer()
{
    // Ignores taps while a start or stop is still waiting.
    if (m_busy)
        return;
    if (m_isRunning)
        QCoro::connect(stopTracking(), this, [] {});
    else
        QCoro::connect(startTracking(), this, [] {});
}

void TaskDetailScreen::answerSwitch(bool switchTask)
{
    emit switchAnswered(switchTask);
}

void TaskDetailScreen::answerScreenshots(bool proceed)
{
    emit screenshotsAnswered(proceed);
}

// Where the desktop will ask the worker about screenshots: our explanation first, then the
// desktop's question while this window has the focus. False when the worker cancelled.
QCoro::Task<bool> TaskDetailScreen::screenshotsAllowedToAsk()
{
    QPointer<TaskDetailScreen> self(this);
    // When no asking is needed, the result is simply whether the screen still exists.
    if (!co_await ScreenshotConsent::needsAsking() || !self)
        co_return bool(self);
    emit explainScreenshots();
    const bool proceed = co_await qCoro(this, &TaskDetailScreen::screenshotsAnswered);
    if (!self || !proceed)
        co_return false;
    // A refusal by the desktop does not cancel the start; only the worker's cancel on the
    // explanation does.
    const bool allowed = co_await ScreenshotConsent::askDesktop();
    logLine(lcScreens, allowed ? QStringLiteral("Screenshots allowed by the desktop")
                               : QStringLiteral("The desktop gave no screenshot: the timer starts without"));
    co_return bool(self);
}

QCoro::Task<> TaskDetailScreen::startTracking()
{
    QPointer<TaskDetailScreen> self(this);
    auto *engine = TrackingEngine::instance();
    const std::optional<qint64> taskId = m_task ? m_task->id : std::nullopt;
    const std::optional<qint64> projectId = m_project ? m_project->id : std::nullopt;
    // startTimer needs both ids; the error text names the first one that is missing.
    if (!taskId || !projectId) {
        emit showError(tr("Error starting timer: ")
                       + (!taskId ? tr("the task has no id") : tr("no project selected")));
        co_return;
    }
    // Set before the first wait; each early return taken while the screen still exists clears it
    // again.
    m_busy = true;
    if (engine->isTimerRunning() && engine->currentTaskId() == taskId) {
        // This task's session already runs (started elsewhere): show it, never start a second.
        m_busy = false;
        followExistingSession();
        co_return;
    }
    if (engine->isTimerRunning()) {
        const std::optional<QString> running = engine->currentTaskName();
        // A missing or empty running name is shown as "Another task".
        emit confirmSwitchTask(running && !running->isEmpty() ? *running : tr("Another task"), taskName());
        const bool switchTask = co_await qCoro(this, &TaskDetailScreen::switchAnswered);
        if (!self)
            co_return;
        if (!switchTask) {
            m_busy = false;
            co_return;
        }
        // The old session is stopped before the screenshot question and the new start, so the
        // start does not overlap it.
        co_await engine->stopTimer();
        if (!self)
            co_return;
    }
    if (!co_await screenshotsAllowedToAsk()) {
        if (self)
            m_busy = false;
        co_return;
    }
    co_await engine->startTimer(*taskId, *projectId, m_project->name, m_task->name);
    if (!self)
        co_return;
    m_busy = false;
    // The engine's state is checked after the start to confirm the session; no session, or a
    // session of another task, counts as a failure.
    if (!engine->isTimerRunning() || engine->currentTaskId() != taskId) {
        emit showError(tr("Error starting timer: the session did not start"));
        co_return;
    }
    m_isRunning = true;
    m_trackedAtLoad = 0; // all the session adds is new to the server's figures
    // A non-empty draft becomes the task's description, is saved as its local note, and is then
    // cleared from the field.
    if (!m_descriptionDraft.trimmed().isEmpty()) {
        m_descriptionText = m_descriptionDraft.trimmed();
        m_descriptionTime = Clock::now();
        TaskNotes::save(*taskId, {m_descriptionText, m_descriptionTime});
        setDescriptionDraft(QString());
    }
    m_elapsedSeconds = engineSeconds();
    startDisplayTimer();
    emit changed();
    emit showSuccess(tr("Timer started - running in background"));
}

QCoro::Task<> TaskDetailScreen::stopTracking()
{
    QPointer<TaskDetailScreen> self(this);
    // m_busy keeps followEngine from changing m_isRunning while this waits; the clock's final
    // figure still comes from followEngine's stoppedTotal branch, which runs before the m_busy
    // check.
    m_busy = true;
    co_await TrackingEngine::instance()->stopTimer();
    if (!self)
        co_return;
    m_busy = false;
    m_isRunning = false;
    stopDisplayTimer();
    emit changed();
    emit showSuccess(tr("Timer stopped"));
}

void TaskDetailScreen::resumeTimer()
{
    // The session runs again before the resume's notice is out; the clock follows it from now
    // (set when the notice was done, it read zero if the session had stopped meanwhile).
    QCoro::connect(TrackingEngine::instance()->resumeTimer(), this, [] {});
    m_elapsedSeconds = engineSeconds();
    emit changed();
}

void TaskDetailScreen::startDisplayTimer()
{
    m_displayTimer->start();
}

void TaskDetailScreen::stopDisplayTimer()
{
    m_displayTimer->stop();
}

void TaskDetailScreen::tick()
{
    // A stopped session's clock stands still.
    if (!TrackingEngine::instance()->isTimerRunning())
        return;
    // Only clockChanged is emitted, so the per-second updates refresh just the elapsed, today and
    // week texts.
    m_elapsedSeconds = engineSeconds();
    emit clockChanged();
}
