/*
 * Picks the idle source from the session environment, preferring Mutter's monitor over the Wayland
 * protocol and returning null when neither applies.
 */
#include "platform/idle/idle_source.h"

#include "platform/idle/mutter_idle_monitor.h"
#include "platform/idle/wayland_idle_notifier.h"

std::unique_ptr<IdleSource> idleSourceForSession(const QProcessEnvironment &environment)
{
    const QStringList desktops = environment.value(QStringLiteral("XDG_CURRENT_DESKTOP")).split(QLatin1Char(':'));
    // Each colon-separated entry is compared whole, ignoring case: "ubuntu:GNOME" matches,
    // "GNOME-Flashback" does not.
    if (desktops.contains(QStringLiteral("GNOME"), Qt::CaseInsensitive))
        return std::make_unique<MutterIdleMonitor>();
    if (!environment.value(QStringLiteral("WAYLAND_DISPLAY")).isEmpty())
        return std::make_unique<WaylandIdleNotifier>();
    return nullptr;
}
