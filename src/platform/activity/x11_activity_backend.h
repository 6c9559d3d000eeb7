#pragma once

#include "platform/activity/activity_backend.h"
#include "platform/activity/x11_foreground_reader.h"

#include <QByteArray>
#include <QPointer>
#include <QSocketNotifier>

#include <memory>
#include <optional>
#include <xcb/xcb.h>

// System-wide input on an X11 session: XInput2 raw key, button and motion events selected on
// the root window of a connection of our own, read when its socket becomes readable (no
// thread, no polling). Movement is measured from successive pointer positions in screen
// pixels, one position query in flight at a time. The foreground window is followed through
// property-change events on the root and on the active window.
class X11ActivityBackend : public ActivityBackend
{
    Q_OBJECT
public:
    // display: an X display name; empty means $DISPLAY.
    explicit X11ActivityBackend(QByteArray display = {}, QObject *parent = nullptr);
    ~X11ActivityBackend() override;

    bool checkPermissions(QString *error) override;
    bool start(QString *error) override;
    void stop() override;
    bool isRunning() const override { return m_notifier != nullptr; }

private:
    struct ConnectionDeleter
    {
        void operator()(xcb_connection_t *c) const { xcb_disconnect(c); }
    };

    bool connect(QString *error);
    bool selectRawEvents(QString *error);
    void readAvailable();
    void handleEvent(xcb_generic_event_t *event);
    void handleRawEvent(uint16_t type, const void *event);
    void queryPointer();
    bool takePointerReply();
    void followActiveWindow();
    void watchWindow(xcb_window_t window);
    void lostConnection();

    QByteArray m_display;
    std::unique_ptr<xcb_connection_t, ConnectionDeleter> m_connection;
    xcb_window_t m_root = XCB_WINDOW_NONE;
    uint8_t m_xinputOpcode = 0;
    std::unique_ptr<X11ForegroundReader> m_reader;
    QSocketNotifier *m_notifier = nullptr;

    std::optional<unsigned> m_pointerQuery; // sequence of the query in flight
    bool m_movedSinceQuery = false;
    xcb_window_t m_watched = XCB_WINDOW_NONE;
    bool m_foregroundStale = false;
};
