#include "utils/screenshot_consent.h"

#include "common/log.h"
#include "services/pixvane_service.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingReply>
#include <QDBusVariant>
#include <QMap>
#include <QStringList>

#include <QCoro/QCoroDBusPendingCall>

namespace {

bool gnomeOnWayland(const QProcessEnvironment &environment)
{
    const QStringList desktops = environment.value(QStringLiteral("XDG_CURRENT_DESKTOP")).split(QLatin1Char(':'));
    const bool wayland = !environment.value(QStringLiteral("WAYLAND_DISPLAY")).isEmpty()
                         || environment.value(QStringLiteral("XDG_SESSION_TYPE")) == QLatin1String("wayland");
    return wayland && desktops.contains(QStringLiteral("GNOME"), Qt::CaseInsensitive);
}

} // namespace

QCoro::Task<bool> ScreenshotConsent::needsAsking(const QProcessEnvironment &environment)
{
    if (!gnomeOnWayland(environment))
        co_return false;
    // The portal keeps the answer in table "screenshot", entry "screenshot"; a program that is
    // not sandboxed has the empty app id.
    QDBusMessage lookup = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.impl.portal.PermissionStore"), QStringLiteral("/org/freedesktop/impl/portal/PermissionStore"),
        QStringLiteral("org.freedesktop.impl.portal.PermissionStore"), QStringLiteral("Lookup"));
    lookup << QStringLiteral("screenshot") << QStringLiteral("screenshot");
    const QDBusMessage reply = co_await QDBusConnection::sessionBus().asyncCall(lookup, 5000);
    if (reply.type() == QDBusMessage::ErrorMessage) {
        // No table yet: nothing was ever answered. Anything else: the desktop will ask anyway.
        if (reply.errorName() != QLatin1String("org.freedesktop.portal.Error.NotFound"))
            logLine(lcCapture, QStringLiteral("Screenshot permission unknown: ") + reply.errorMessage());
        co_return true;
    }
    const QDBusArgument permissions = reply.arguments().value(0).value<QDBusArgument>();
    QMap<QString, QStringList> byApp;
    permissions >> byApp;
    co_return !byApp.contains(QString());
}

QCoro::Task<bool> ScreenshotConsent::askDesktop()
{
    logLine(lcCapture, QStringLiteral("Asking the desktop to allow screenshots"));
    const std::optional<QByteArray> picture = co_await PixvaneService::instance().captureScreenshot();
    co_return picture.has_value();
}
