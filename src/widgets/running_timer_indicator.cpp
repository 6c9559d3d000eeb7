#include "widgets/running_timer_indicator.h"

#include "common/clock.h"
#include "screens/display_format.h"
#include "services/notification_background_service.h"

#include <QPointer>

namespace {
QVariant idOrNull(std::optional<qint64> id)
{
    return id ? QVariant(*id) : QVariant::fromValue(nullptr);
}
} // namespace

RunningTimerIndicator::RunningTimerIndicator(QObject *parent) : QObject(parent), m_ticker(new ClockTimer(this))
{
    m_ticker->setInterval(std::chrono::seconds(1));
    connect(m_ticker, &ClockTimer::timeout, this, &RunningTimerIndicator::tick);
    m_ticker->start();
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
    return NotificationBackgroundService::instance()->isTimerRunning();
}

QString RunningTimerIndicator::taskText() const
{
    const std::optional<QString> name = NotificationBackgroundService::instance()->currentTaskName();
    return name && !name->isEmpty() ? *name : QStringLiteral("Task");
}

QString RunningTimerIndicator::projectText() const
{
    if (!m_projectName.isEmpty())
        return m_projectName;
    const std::optional<QString> name = NotificationBackgroundService::instance()->currentProjectName();
    return name && !name->isEmpty() ? *name : QStringLiteral("Project");
}

QString RunningTimerIndicator::elapsedText() const
{
    return DisplayFormat::clock(m_elapsedSeconds);
}

void RunningTimerIndicator::tick()
{
    const auto *engine = NotificationBackgroundService::instance();
    m_elapsedSeconds = engine->isTimerRunning()
        ? std::chrono::duration_cast<std::chrono::seconds>(engine->elapsedTime()).count()
        : 0;
    emit changed();
}

void RunningTimerIndicator::stop()
{
    QPointer<RunningTimerIndicator> self(this);
    QCoro::connect(NotificationBackgroundService::instance()->stopTimer(), this, [self] {
        if (self)
            self->tick();
    });
}

void RunningTimerIndicator::open()
{
    const auto *engine = NotificationBackgroundService::instance();
    emit openTaskDetail({{QStringLiteral("task"), QVariantMap{{QStringLiteral("id"), idOrNull(engine->currentTaskId())},
                                                              {QStringLiteral("name"), taskText()}}},
                         {QStringLiteral("project"), QVariantMap{{QStringLiteral("id"), idOrNull(engine->currentProjectId())},
                                                                 {QStringLiteral("name"), projectText()}}}});
}
