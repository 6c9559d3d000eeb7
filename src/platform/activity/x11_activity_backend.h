#pragma once

#include "platform/activity/activity_backend.h"
#include "platform/activity/x11_foreground_reader.h"

#include <QByteArray>
#include <QPoint>
#include <QPointer>
#include <QSocketNotifier>
#include <QTimer>

#include <memory>
#include <optional>
#include <xcb/xcb.h>

// System-wide input on an X11 session: XInput2 raw key, button and motion events selected on
// the root window of a connection of our own, read when its socket becomes readable (no
// thread). The foreground window is followed through property-change events on the root and
// on the active window.
// Under a stream of input the socket is read at most every kReadPace: each wake-up costs far
// more than the events it reads, and nothing is lost, as the X server keeps what is not read.
// Movement is measured from successive pointer positions in screen pixels: while the pointer
// keeps moving, its motion events are switched off and its position is queried once per read
// (50 times a second, fine enough for a hand's path); at rest, motion events come back.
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

    static constexpr std::chrono::milliseconds kReadPace{20};

private:
    struct ConnectionDeleter
    {
        void operator()(xcb_connection_t *c) const { xcb_disconnect(c); }
    };

    bool connect(QString *error);
    bool selectRawEvents(QString *error);
    // Raw key and button events always; raw motion only when asked.
    xcb_void_cookie_t selectInput(bool motion);
    void readAvailable();
    bool handleEvent(xcb_generic_event_t *event);
    void resumeReading();
    // True when the event was input (a key, button or motion).
    bool handleRawEvent(uint16_t type, const void *event);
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
    // When to read again. It paces reading only, never what is counted, so it runs in real
    // time also when tests drive the program's Clock (a virtual pause would stop counting).
    QTimer m_pace;

    std::optional<unsigned> m_pointerQuery; // sequence of the query in flight
    bool m_sampling = false; // motion events off, position queried at each read
    QPoint m_lastSample;
    xcb_window_t m_watched = XCB_WINDOW_NONE;
    bool m_foregroundStale = false;
};
