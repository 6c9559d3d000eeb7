#pragma once

#include "platform/idle/idle_source.h"

struct wl_display;
struct wl_registry;
struct wl_seat;
struct wl_callback;
struct ext_idle_notifier_v1;
struct ext_idle_notification_v1;
struct org_kde_kwin_idle;
struct org_kde_kwin_idle_timeout;
class QSocketNotifier;

// The compositor's own idle notice over a connection of its own, read on the event loop:
// ext_idle_notifier_v1 where offered (KWin), else org_kde_kwin_idle (KWin, sway 1.7). Nothing
// blocks on the compositor.
class WaylandIdleNotifier : public IdleSource
{
    Q_OBJECT
public:
    explicit WaylandIdleNotifier(QObject *parent = nullptr);
    ~WaylandIdleNotifier() override;

    void start(std::chrono::milliseconds threshold) override;
    QString name() const override;

private:
    friend struct WaylandIdleListeners;

    void readAvailable();
    void bind(wl_registry *registry, uint32_t name, const char *interface, uint32_t version);
    void globalsKnown();
    void disconnect();

    wl_display *m_display = nullptr;
    wl_registry *m_registry = nullptr;
    wl_callback *m_sync = nullptr;
    wl_seat *m_seat = nullptr;
    ext_idle_notifier_v1 *m_notifier = nullptr;
    ext_idle_notification_v1 *m_notification = nullptr;
    org_kde_kwin_idle *m_kdeIdle = nullptr;
    org_kde_kwin_idle_timeout *m_kdeTimeout = nullptr;
    QSocketNotifier *m_socket = nullptr;
    std::chrono::milliseconds m_threshold{0};
};
