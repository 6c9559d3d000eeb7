#include "platform/activity/activity_backend_choice.h"

#include "platform/activity/wayland_activity_backend.h"
#include "platform/activity/x11_activity_backend.h"

#include <QGuiApplication>

ActivityBackendChoice::Kind ActivityBackendChoice::choose(const QString &platformName,
                                                          const QProcessEnvironment &environment)
{
    const bool waylandSession = !environment.value(QStringLiteral("WAYLAND_DISPLAY")).isEmpty()
        || environment.value(QStringLiteral("XDG_SESSION_TYPE")) == QLatin1String("wayland");
    if (platformName.startsWith(QLatin1String("wayland")))
        return Kind::Wayland;
    if (platformName == QLatin1String("xcb"))
        return waylandSession ? Kind::Wayland : Kind::X11;
    return Kind::None;
}

std::unique_ptr<ActivityBackend> ActivityBackendChoice::create(Kind kind)
{
    switch (kind) {
    case Kind::X11: return std::make_unique<X11ActivityBackend>();
    case Kind::Wayland: return std::make_unique<WaylandActivityBackend>();
    case Kind::None: break;
    }
    return nullptr;
}

ActivityBackend *ActivityBackendChoice::forThisSession(QObject *parent)
{
    std::unique_ptr<ActivityBackend> backend =
        create(choose(QGuiApplication::platformName(), QProcessEnvironment::systemEnvironment()));
    if (backend)
        backend->setParent(parent);
    return backend.release();
}
