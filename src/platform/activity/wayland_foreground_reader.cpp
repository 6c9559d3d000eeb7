#include "platform/activity/wayland_foreground_reader.h"

#include "common/log.h"

#include "wlr-foreign-toplevel-management-unstable-v1-client-protocol.h"

#include <QSocketNotifier>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <wayland-client.h>

namespace {
// Version 3 adds the parent event, which we take and ignore.
constexpr uint32_t kManagerVersion = 3;
} // namespace

struct WaylandForegroundReader::Toplevel
{
    zwlr_foreign_toplevel_handle_v1 *handle = nullptr;
    WaylandForegroundReader *reader = nullptr;
    // Events change the pending values; done makes them current.
    QString pendingTitle, title;
    QString pendingAppId, appId;
    bool pendingActivated = false, activated = false;
    quint64 activatedOrder = 0; // which activation is the latest, should two claim the focus
};

// The protocol's C callbacks, handing each event to the reader.
struct WaylandForegroundListeners
{
    using Reader = WaylandForegroundReader;
    using Toplevel = WaylandForegroundReader::Toplevel;

    static void global(void *data, wl_registry *registry, uint32_t name, const char *interface, uint32_t version)
    {
        if (std::strcmp(interface, zwlr_foreign_toplevel_manager_v1_interface.name) == 0)
            static_cast<Reader *>(data)->bindManager(registry, name, version);
    }
    static void globalRemove(void *, wl_registry *, uint32_t) {}

    static void toplevel(void *data, zwlr_foreign_toplevel_manager_v1 *, zwlr_foreign_toplevel_handle_v1 *handle)
    {
        static_cast<Reader *>(data)->addToplevel(handle);
    }
    static void finished(void *data, zwlr_foreign_toplevel_manager_v1 *)
    {
        static_cast<Reader *>(data)->managerFinished();
    }

    static void title(void *data, zwlr_foreign_toplevel_handle_v1 *, const char *text)
    {
        static_cast<Toplevel *>(data)->pendingTitle = QString::fromUtf8(text);
    }
    static void appId(void *data, zwlr_foreign_toplevel_handle_v1 *, const char *text)
    {
        static_cast<Toplevel *>(data)->pendingAppId = QString::fromUtf8(text);
    }
    static void outputEnter(void *, zwlr_foreign_toplevel_handle_v1 *, wl_output *) {}
    static void outputLeave(void *, zwlr_foreign_toplevel_handle_v1 *, wl_output *) {}
    static void state(void *data, zwlr_foreign_toplevel_handle_v1 *, wl_array *states)
    {
        const auto *begin = static_cast<const uint32_t *>(states->data);
        const auto *end = begin + states->size / sizeof(uint32_t);
        static_cast<Toplevel *>(data)->pendingActivated =
            std::find(begin, end, uint32_t(ZWLR_FOREIGN_TOPLEVEL_HANDLE_V1_STATE_ACTIVATED)) != end;
    }
    static void done(void *data, zwlr_foreign_toplevel_handle_v1 *)
    {
        auto *toplevel = static_cast<Toplevel *>(data);
        toplevel->reader->toplevelDone(toplevel);
    }
    static void closed(void *data, zwlr_foreign_toplevel_handle_v1 *)
    {
        auto *toplevel = static_cast<Toplevel *>(data);
        toplevel->reader->removeToplevel(toplevel);
    }
    static void parent(void *, zwlr_foreign_toplevel_handle_v1 *, zwlr_foreign_toplevel_handle_v1 *) {}

    static constexpr wl_registry_listener registryListener{global, globalRemove};
    static constexpr zwlr_foreign_toplevel_manager_v1_listener managerListener{toplevel, finished};
    static constexpr zwlr_foreign_toplevel_handle_v1_listener handleListener{
        title, appId, outputEnter, outputLeave, state, done, closed, parent};
};

WaylandForegroundReader::WaylandForegroundReader(QObject *parent) : QObject(parent), m_focusGap(new QTimer(this))
{
    // Real time: it only waits for the rest of a focus change the compositor is still writing.
    m_focusGap->setSingleShot(true);
    m_focusGap->setInterval(std::chrono::milliseconds(100));
    connect(m_focusGap, &QTimer::timeout, this, [this] { setForeground(frontToplevel()); });
}

WaylandForegroundReader::~WaylandForegroundReader()
{
    stop();
}

bool WaylandForegroundReader::start(const QString &display, QString *error)
{
    if (m_display)
        return true;
    const QByteArray name = display.toLocal8Bit();
    m_display = wl_display_connect(name.isEmpty() ? nullptr : name.constData());
    if (!m_display) {
        if (error)
            *error = QStringLiteral("no Wayland compositor to connect to");
        return false;
    }
    m_registry = wl_display_get_registry(m_display);
    wl_registry_add_listener(m_registry, &WaylandForegroundListeners::registryListener, this);
    // The globals and then the toplevels arrive as events, read when the compositor writes.
    m_notifier = new QSocketNotifier(wl_display_get_fd(m_display), QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &WaylandForegroundReader::readAvailable);
    wl_display_flush(m_display);
    return true;
}

void WaylandForegroundReader::stop()
{
    if (m_notifier) {
        // May run inside the notifier's own signal.
        m_notifier->setEnabled(false);
        m_notifier->deleteLater();
        m_notifier = nullptr;
    }
    for (Toplevel *toplevel : std::as_const(m_toplevels)) {
        zwlr_foreign_toplevel_handle_v1_destroy(toplevel->handle);
        delete toplevel;
    }
    m_toplevels.clear();
    if (m_manager) {
        zwlr_foreign_toplevel_manager_v1_destroy(m_manager);
        m_manager = nullptr;
    }
    if (m_registry) {
        wl_registry_destroy(m_registry);
        m_registry = nullptr;
    }
    if (m_display) {
        wl_display_flush(m_display);
        wl_display_disconnect(m_display);
        m_display = nullptr;
    }
    updateForeground();
}

void WaylandForegroundReader::readAvailable()
{
    if (!m_display)
        return;
    if (wl_display_prepare_read(m_display) == 0 && wl_display_read_events(m_display) < 0) {
        dropConnection(QStringLiteral("read failed"));
        return;
    }
    if (wl_display_dispatch_pending(m_display) < 0 || wl_display_get_error(m_display) != 0) {
        dropConnection(QStringLiteral("protocol error"));
        return;
    }
    wl_display_flush(m_display);
    // Once per batch, so a focus moving from one window to another is one change.
    updateForeground();
}

void WaylandForegroundReader::bindManager(wl_registry *registry, uint32_t name, uint32_t version)
{
    if (m_manager)
        return;
    m_manager = static_cast<zwlr_foreign_toplevel_manager_v1 *>(wl_registry_bind(
        registry, name, &zwlr_foreign_toplevel_manager_v1_interface, std::min(version, kManagerVersion)));
    zwlr_foreign_toplevel_manager_v1_add_listener(m_manager, &WaylandForegroundListeners::managerListener, this);
}

void WaylandForegroundReader::addToplevel(zwlr_foreign_toplevel_handle_v1 *handle)
{
    auto *toplevel = new Toplevel;
    toplevel->handle = handle;
    toplevel->reader = this;
    zwlr_foreign_toplevel_handle_v1_add_listener(handle, &WaylandForegroundListeners::handleListener, toplevel);
    m_toplevels.append(toplevel);
}

void WaylandForegroundReader::toplevelDone(Toplevel *toplevel)
{
    if (toplevel->pendingActivated && !toplevel->activated)
        toplevel->activatedOrder = ++m_activations;
    toplevel->activated = toplevel->pendingActivated;
    toplevel->title = toplevel->pendingTitle;
    toplevel->appId = toplevel->pendingAppId;
}

void WaylandForegroundReader::removeToplevel(Toplevel *toplevel)
{
    m_toplevels.removeOne(toplevel);
    zwlr_foreign_toplevel_handle_v1_destroy(toplevel->handle);
    delete toplevel;
}

void WaylandForegroundReader::managerFinished()
{
    // The compositor withdrew the list (it is shutting down or stopped offering it).
    for (Toplevel *toplevel : std::as_const(m_toplevels)) {
        zwlr_foreign_toplevel_handle_v1_destroy(toplevel->handle);
        delete toplevel;
    }
    m_toplevels.clear();
    zwlr_foreign_toplevel_manager_v1_destroy(m_manager);
    m_manager = nullptr;
}

void WaylandForegroundReader::updateForeground()
{
    const Toplevel *front = frontToplevel();
    // The focus moving from one window to the next may reach us in two reads: the first window let
    // go, then the next one activated. A moment with no active window counts once it lasts.
    if (!front && m_display && m_foreground != ForegroundWindow{}) {
        if (!m_focusGap->isActive())
            m_focusGap->start();
        return;
    }
    m_focusGap->stop();
    setForeground(front);
}

const WaylandForegroundReader::Toplevel *WaylandForegroundReader::frontToplevel() const
{
    const Toplevel *front = nullptr;
    for (const Toplevel *toplevel : std::as_const(m_toplevels))
        if (toplevel->activated && (!front || toplevel->activatedOrder > front->activatedOrder))
            front = toplevel;
    return front;
}

void WaylandForegroundReader::setForeground(const Toplevel *front)
{
    ForegroundWindow window;
    if (front) {
        if (!front->appId.isEmpty())
            window.app = front->appId;
        window.title = front->title;
    }
    if (window == m_foreground)
        return;
    m_foreground = window;
    emit foregroundChanged(window);
}

void WaylandForegroundReader::dropConnection(const QString &why)
{
    logLine(lcActivity, QStringLiteral("System-wide activity: lost the compositor's window list (%1)").arg(why));
    stop();
}
