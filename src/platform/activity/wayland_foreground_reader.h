#pragma once

#include "platform/activity/activity_backend.h"

#include <QList>
#include <QObject>
#include <QString>

#include <memory>

struct wl_display;
struct wl_registry;
struct zwlr_foreign_toplevel_manager_v1;
struct zwlr_foreign_toplevel_handle_v1;
class QSocketNotifier;
class QTimer;

// Names the foreground window of a Wayland desktop from the compositor's list of toplevels
// (wlroots foreign-toplevel management): the activated toplevel's app_id and title. It has a
// connection of its own, read on the event loop when the compositor writes; nothing blocks on
// the compositor. Where the compositor does not offer the list, the names stay "Unknown".
class WaylandForegroundReader : public QObject
{
    Q_OBJECT
public:
    explicit WaylandForegroundReader(QObject *parent = nullptr);
    ~WaylandForegroundReader() override;

    // Connects to the compositor named by `display` (empty: WAYLAND_DISPLAY). False, with the
    // reason in *error, when there is no compositor to connect to.
    bool start(const QString &display = {}, QString *error = nullptr);
    void stop();
    bool isConnected() const { return m_display != nullptr; }
    // Whether the compositor announced its toplevel list.
    bool offersToplevels() const { return m_manager != nullptr; }

    ForegroundWindow foreground() const { return m_foreground; }

signals:
    void foregroundChanged(const ForegroundWindow &window);

private:
    struct Toplevel;
    friend struct WaylandForegroundListeners;

    void readAvailable();
    void bindManager(wl_registry *registry, uint32_t name, uint32_t version);
    void addToplevel(zwlr_foreign_toplevel_handle_v1 *handle);
    void removeToplevel(Toplevel *toplevel);
    void toplevelDone(Toplevel *toplevel);
    void managerFinished();
    void updateForeground();
    const Toplevel *frontToplevel() const;
    void setForeground(const Toplevel *front);
    void dropConnection(const QString &why);

    wl_display *m_display = nullptr;
    wl_registry *m_registry = nullptr;
    zwlr_foreign_toplevel_manager_v1 *m_manager = nullptr;
    QSocketNotifier *m_notifier = nullptr;
    QTimer *m_focusGap = nullptr; // a moment with no active window, waiting to last
    QList<Toplevel *> m_toplevels;
    quint64 m_activations = 0;
    ForegroundWindow m_foreground;
};
