/*
 * Exposes the tracking engine's session to the banner. Each property reads the engine when asked,
 * and one changed signal makes QML read them all again; it is relayed from the engine's running,
 * paused and task signals and from projectName. Actions pass straight to the engine, and open
 * packs the session's task and project into the map sent by openTaskDetail.
 */
#include "widgets/running_timer_indicator.h"

#include "services/tracking_engine.h"

namespace {
QVariant idOrNull(std::optional<qint64> id)
{
    // A missing id becomes a null variant, which QML sees as null rather than 0.
    return id ? QVariant(*id) : QVariant::fromValue(nullptr);
}
} // namespace

RunningTimerIndicator::RunningTimerIndicator(QObject *parent) : QObject(parent)
{
    TrackingEngine *engine = TrackingEngine::instance();
    // The engine's signals are connected straight to changed, signal to signal.
    connect(engine, &TrackingEngine::isTimerRunningChanged, this, &RunningTimerIndicator::changed);
    connect(engine, &TrackingEngine::isTimerPausedChanged, this, &RunningTimerIndicator::changed);
    connect(engine, &TrackingEngine::currentTaskChanged, this, &RunningTimerIndicator::changed);
}

void RunningTimerIndicator::setProjectName(const QString &name)
{
    if (m_projectName == name)
        return;
    m_projectName = name;
    emit changed();
}

bool RunningTimerIndicator::isTimerRunning() const
{
    return TrackingEngine::instance()->isTimerRunning();
}

bool RunningTimerIndicator::isTimerPaused() const
{
    return TrackingEngine::instance()->isTimerPaused();
}

QString RunningTimerIndicator::taskText() const
{
    const std::optional<QString> name = TrackingEngine::instance()->currentTaskName();
    // A missing or empty name falls back to the placeholder "Task".
    return name && !name->isEmpty() ? *name : tr("Task");
}

QString RunningTimerIndicator::projectText() const
{
    // The host screen's project name wins over the engine's, so a tasks screen shows the project
    // it is about. With neither name, the placeholder "Project" is used.
    if (!m_projectName.isEmpty())
        return m_projectName;
    const std::optional<QString> name = TrackingEngine::instance()->currentProjectName();
    return name && !name->isEmpty() ? *name : tr("Project");
}

QString RunningTimerIndicator::pausedText() const
{
    const TrackingEngine *engine = TrackingEngine::instance();
    if (!engine->isTimerPaused())
        return {};
    return tr("Paused (%1) since %2").arg(engine->pauseReasonText(), engine->pausedSinceText());
}

void RunningTimerIndicator::stop()
{
    TrackingEngine::instance()->requestStopTimer();
}

void RunningTimerIndicator::resume()
{
    TrackingEngine::instance()->requestResumeTimer();
}

void RunningTimerIndicator::open()
{
    const TrackingEngine *engine = TrackingEngine::instance();
    // The map has the shape {task: {id, name}, project: {id, name}}. For example, {task: {id: 42,
    // name: "Design"}, project: {id: null, name: "Project"}}; the names use the same fallbacks as
    // the properties.
    emit openTaskDetail({{QStringLiteral("task"), QVariantMap{{QStringLiteral("id"), idOrNull(engine->currentTaskId())},
                                                              {QStringLiteral("name"), taskText()}}},
                         {QStringLiteral("project"), QVariantMap{{QStringLiteral("id"), idOrNull(engine->currentProjectId())},
                                                                 {QStringLiteral("name"), projectText()}}}});
}
