#include "utils/taskbar_manager.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QVariantMap>

namespace {

void sendUpdate(const QVariantMap &properties)
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        return;
    QDBusMessage signal = QDBusMessage::createSignal(QLatin1String(TaskbarManager::objectPath),
                                                     QStringLiteral("com.canonical.Unity.LauncherEntry"),
                                                     QStringLiteral("Update"));
    signal << QLatin1String(TaskbarManager::appUri) << properties;
    bus.send(signal);
}

} // namespace

void TaskbarManager::showSession(std::optional<double> progress, int keptUploads)
{
    sendUpdate({{QStringLiteral("progress"), qBound(0.0, progress.value_or(0.0), 1.0)},
                {QStringLiteral("progress-visible"), progress.has_value()},
                {QStringLiteral("count"), qint64(keptUploads)},
                {QStringLiteral("count-visible"), keptUploads > 0}});
}

QCoro::Task<> TaskbarManager::clearTaskbarProgress()
{
    sendUpdate({{QStringLiteral("progress-visible"), false}, {QStringLiteral("count-visible"), false}});
    co_return;
}
