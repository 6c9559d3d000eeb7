#include "platform/activity/activity_host.h"

#include "common/log.h"
#include "platform/activity/wayland_activity_backend.h"
#include "platform/activity/x11_activity_backend.h"

#include <QGuiApplication>

namespace {

ChannelReply failure(const QString &text)
{
    return ChannelReply::failure(text.isNull() ? QStringLiteral("") : text);
}

const QString kNotImplemented = QStringLiteral("System-wide activity monitoring is not implemented on this platform");

} // namespace

ActivityHost::BackendKind ActivityHost::chooseBackend(const QString &platformName,
                                                      const QProcessEnvironment &environment)
{
    const bool waylandSession = !environment.value(QStringLiteral("WAYLAND_DISPLAY")).isEmpty()
        || environment.value(QStringLiteral("XDG_SESSION_TYPE")) == QLatin1String("wayland");
    if (platformName.startsWith(QLatin1String("wayland")))
        return BackendKind::Wayland;
    if (platformName == QLatin1String("xcb"))
        return waylandSession ? BackendKind::Wayland : BackendKind::X11;
    return BackendKind::None;
}

std::unique_ptr<ActivityBackend> ActivityHost::createBackend(BackendKind kind)
{
    switch (kind) {
    case BackendKind::X11: return std::make_unique<X11ActivityBackend>();
    case BackendKind::Wayland: return std::make_unique<WaylandActivityBackend>();
    case BackendKind::None: break;
    }
    return nullptr;
}

ActivityHost *ActivityHost::install(QObject *parent)
{
    const BackendKind kind = chooseBackend(QGuiApplication::platformName(), QProcessEnvironment::systemEnvironment());
    auto *host = new ActivityHost(createBackend(kind), parent);
    host->attach();
    return host;
}

ActivityHost::ActivityHost(std::unique_ptr<ActivityBackend> backend, QObject *parent)
    : QObject(parent), m_backend(std::move(backend))
{
    connect(this, &ActivityHost::hostCall, this, [this](const QString &method, const QVariant &argument) {
        if (m_attached)
            QCoro::connect(ActivityChannel::instance().invokeProgram(method, argument), this, [](const ChannelReply &) {});
    });
    if (!m_backend)
        return;
    connect(m_backend.get(), &ActivityBackend::countsChanged, this, &ActivityHost::reportCounts);
    connect(m_backend.get(), &ActivityBackend::foregroundChanged, this, [this](const ForegroundWindow &window) {
        emit hostCall(QStringLiteral("onWindowChange"),
                      QVariantMap{{QStringLiteral("app"), window.app}, {QStringLiteral("title"), window.title}});
    });
}

ActivityHost::~ActivityHost()
{
    detach();
}

void ActivityHost::attach()
{
    if (m_attached)
        return;
    ActivityChannel::instance().registerHost(this);
    m_attached = true;
}

void ActivityHost::detach()
{
    if (!m_attached)
        return;
    ActivityChannel::instance().unregisterHost(this);
    m_attached = false;
}

QCoro::Task<ChannelReply> ActivityHost::handleMethodCall(QString method, QVariant)
{
    co_return answer(method);
}

ChannelReply ActivityHost::answer(const QString &method)
{
    if (!m_backend)
        return failure(kNotImplemented);
    QString error;
    if (method == QLatin1String("checkPermissions")) {
        if (m_backend->checkPermissions(&error))
            return ChannelReply::success(true);
        return failure(error);
    }
    if (method == QLatin1String("startTracking")) {
        const bool wasRunning = m_backend->isRunning();
        if (!m_backend->start(&error)) {
            logLine(lcActivity, QStringLiteral("System-wide activity: cannot start: %1").arg(error));
            return failure(error);
        }
        if (!wasRunning)
            logLine(lcActivity, QStringLiteral("System-wide activity: counting started"));
        return ChannelReply::success(true);
    }
    if (method == QLatin1String("stopTracking")) {
        if (m_backend->isRunning()) {
            m_backend->stop();
            logLine(lcActivity, QStringLiteral("System-wide activity: counting stopped"));
        }
        return ChannelReply::success();
    }
    if (method == QLatin1String("getActivityData"))
        return ChannelReply::success(activityData());
    if (method == QLatin1String("resetCounters")) {
        m_backend->resetCounts();
        return ChannelReply::success();
    }
    return failure(QStringLiteral("Method %1 is not implemented by the activity host").arg(method));
}

QVariantMap ActivityHost::activityData() const
{
    const ActivityCounts counts = m_backend->counts();
    const ForegroundWindow window = m_backend->foreground();
    return {{QStringLiteral("keystrokes"), counts.keystrokes},
            {QStringLiteral("clicks"), counts.clicks},
            {QStringLiteral("movement"), counts.movement},
            {QStringLiteral("activeApp"), window.app},
            {QStringLiteral("activeWindow"), window.title}};
}

void ActivityHost::reportCounts()
{
    const ActivityCounts counts = m_backend->counts();
    emit hostCall(QStringLiteral("onActivityUpdate"),
                  QVariantMap{{QStringLiteral("keystrokes"), counts.keystrokes},
                              {QStringLiteral("clicks"), counts.clicks},
                              {QStringLiteral("movement"), counts.movement}});
}
