/*
 * Watches the compositor for idleness over a Wayland connection of its own, driven by Qt's event
 * loop. start() connects, listens to the registry and sends a sync request. bind() keeps the first
 * seat and idle globals announced, and the sync's answer calls globalsKnown(), which requests one
 * idle notification on that seat for the threshold, preferring ext_idle_notifier_v1. Socket
 * readability runs readAvailable(), which dispatches events into the static listeners that flip
 * the idle state. disconnect() tears everything down, both when the connection breaks and in the
 * destructor.
 */
#include "platform/idle/wayland_idle_notifier.h"

#include "ext-idle-notify-v1-client-protocol.h"
#include "idle-client-protocol.h"

#include <QSocketNotifier>

#include <algorithm>
#include <cstring>
#include <wayland-client.h>

// The protocols' C callbacks, handing each event to the notifier.
struct WaylandIdleListeners
{
    using Notifier = WaylandIdleNotifier;

    // Each callback gets the notifier back through the data pointer registered together with its
    // listener.
    static void global(void *data, wl_registry *registry, uint32_t name, const char *interface, uint32_t version)
    {
        static_cast<Notifier *>(data)->bind(registry, name, interface, version);
    }
    static void globalRemove(void *, wl_registry *, uint32_t) {}
    static void syncDone(void *data, wl_callback *, uint32_t)
    {
        static_cast<Notifier *>(data)->globalsKnown();
    }
    static void idled(void *data, ext_idle_notification_v1 *)
    {
        static_cast<Notifier *>(data)->setIdle(true);
    }
    static void resumed(void *data, ext_idle_notification_v1 *)
    {
        static_cast<Notifier *>(data)->setIdle(false);
    }
    static void kdeIdle(void *data, org_kde_kwin_idle_timeout *)
    {
        static_cast<Notifier *>(data)->setIdle(true);
    }
    static void kdeResumed(void *data, org_kde_kwin_idle_timeout *)
    {
        static_cast<Notifier *>(data)->setIdle(false);
    }

    // Listener members follow the protocol's event order, so each function's position here decides
    // which event it handles.
    static constexpr wl_registry_listener registryListener{global, globalRemove};
    static constexpr wl_callback_listener syncListener{syncDone};
    static constexpr ext_idle_notification_v1_listener notificationListener{idled, resumed};
    static constexpr org_kde_kwin_idle_timeout_listener kdeTimeoutListener{kdeIdle, kdeResumed};
};

WaylandIdleNotifier::WaylandIdleNotifier(QObject *parent) : IdleSource(parent) {}

WaylandIdleNotifier::~WaylandIdleNotifier()
{
    disconnect();
}

QString WaylandIdleNotifier::name() const
{
    // Reports the KDE protocol only once its timeout object exists; before globalsKnown() has
    // chosen, or when the ext protocol was chosen, the name is ext_idle_notifier_v1.
    return m_kdeTimeout ? QStringLiteral("org_kde_kwin_idle") : QStringLiteral("ext_idle_notifier_v1");
}

void WaylandIdleNotifier::start(std::chrono::milliseconds threshold)
{
    m_threshold = threshold;
    // A null name makes libwayland take the socket from WAYLAND_DISPLAY.
    m_display = wl_display_connect(nullptr);
    if (!m_display) {
        emit unavailable(QStringLiteral("no Wayland compositor to connect to"));
        return;
    }
    m_registry = wl_display_get_registry(m_display);
    wl_registry_add_listener(m_registry, &WaylandIdleListeners::registryListener, this);
    // Every global has been announced once the compositor answers this.
    m_sync = wl_display_sync(m_display);
    wl_callback_add_listener(m_sync, &WaylandIdleListeners::syncListener, this);
    // The notifier only watches for readable bytes; the flush below sends the registry and sync
    // requests queued so far.
    m_socket = new QSocketNotifier(wl_display_get_fd(m_display), QSocketNotifier::Read, this);
    connect(m_socket, &QSocketNotifier::activated, this, &WaylandIdleNotifier::readAvailable);
    wl_display_flush(m_display);
}

void WaylandIdleNotifier::bind(wl_registry *registry, uint32_t name, const char *interface, uint32_t version)
{
    // Only the first global of each interface is bound: the KDE one at a version of at most 1, the
    // others at 1.
    if (std::strcmp(interface, wl_seat_interface.name) == 0 && !m_seat)
        m_seat = static_cast<wl_seat *>(wl_registry_bind(registry, name, &wl_seat_interface, 1));
    else if (std::strcmp(interface, ext_idle_notifier_v1_interface.name) == 0 && !m_notifier)
        m_notifier = static_cast<ext_idle_notifier_v1 *>(wl_registry_bind(registry, name, &ext_idle_notifier_v1_interface, 1));
    else if (std::strcmp(interface, org_kde_kwin_idle_interface.name) == 0 && !m_kdeIdle)
        m_kdeIdle = static_cast<org_kde_kwin_idle *>(
            wl_registry_bind(registry, name, &org_kde_kwin_idle_interface, std::min<uint32_t>(version, 1)));
}

void WaylandIdleNotifier::globalsKnown()
{
    wl_callback_destroy(m_sync);
    m_sync = nullptr;
    // Narrowed to the protocol's 32-bit millisecond timeout: 300000 stays 300000, while anything
    // past about 49.7 days wraps.
    const auto timeout = uint32_t(m_threshold.count());
    if (m_seat && m_notifier) {
        m_notification = ext_idle_notifier_v1_get_idle_notification(m_notifier, timeout, m_seat);
        ext_idle_notification_v1_add_listener(m_notification, &WaylandIdleListeners::notificationListener, this);
    } else if (m_seat && m_kdeIdle) {
        m_kdeTimeout = org_kde_kwin_idle_get_idle_timeout(m_kdeIdle, m_seat, timeout);
        org_kde_kwin_idle_timeout_add_listener(m_kdeTimeout, &WaylandIdleListeners::kdeTimeoutListener, this);
    } else {
        // This happens without a seat or without either idle global; whatever was bound stays
        // until disconnect().
        emit unavailable(QStringLiteral("the compositor offers no idle notice"));
        return;
    }
    wl_display_flush(m_display);
    emit ready();
}

void WaylandIdleNotifier::readAvailable()
{
    if (!m_display)
        return;
    // prepare_read fails when events are already queued, and then only the queue is dispatched;
    // any read, dispatch or protocol error ends the connection.
    if ((wl_display_prepare_read(m_display) == 0 && wl_display_read_events(m_display) < 0)
        || wl_display_dispatch_pending(m_display) < 0 || wl_display_get_error(m_display) != 0) {
        disconnect();
        emit unavailable(QStringLiteral("the compositor connection broke"));
        return;
    }
    wl_display_flush(m_display);
}

void WaylandIdleNotifier::disconnect()
{
    if (m_socket) {
        // readAvailable() calls this from the notifier's own activated signal, so the notifier is
        // disabled and deleted later rather than deleted now.
        m_socket->setEnabled(false); // may run inside its own signal
        m_socket->deleteLater();
        m_socket = nullptr;
    }
    // Objects are destroyed before the registry and display, and the nulling below makes a second
    // call, as from the destructor after a break, do nothing.
    if (m_notification)
        ext_idle_notification_v1_destroy(m_notification);
    if (m_notifier)
        ext_idle_notifier_v1_destroy(m_notifier);
    if (m_kdeTimeout)
        org_kde_kwin_idle_timeout_release(m_kdeTimeout);
    if (m_kdeIdle)
        org_kde_kwin_idle_destroy(m_kdeIdle);
    if (m_seat)
        wl_seat_destroy(m_seat);
    if (m_sync)
        wl_callback_destroy(m_sync);
    if (m_registry)
        wl_registry_destroy(m_registry);
    if (m_display) {
        wl_display_flush(m_display);
        wl_display_disconnect(m_display);
    }
    m_notification = nullptr;
    m_notifier = nullptr;
    m_kdeTimeout = nullptr;
    m_kdeIdle = nullptr;
    m_seat = nullptr;
    m_sync = nullptr;
    m_registry = nullptr;
    m_display = nullptr;
}
