#pragma once

#include "platform/activity/activity_backend.h"

#include <QByteArray>

#include <optional>
#include <xcb/xcb.h>

// Names the foreground window of an X11 session from its EWMH/ICCCM properties:
// _NET_ACTIVE_WINDOW on the root, then the window's _NET_WM_PID (its process name),
// WM_CLASS and _NET_WM_NAME / WM_NAME. Every request reports its own errors (XCB), so a
// window that is gone by the time it is read gives "Unknown" names instead of a fatal error.
class X11ForegroundReader
{
public:
    X11ForegroundReader(xcb_connection_t *connection, xcb_window_t root);

    // The root's _NET_ACTIVE_WINDOW; none when the window manager does not set it.
    std::optional<xcb_window_t> activeWindow() const;
    // The names of window (names of a vanished window are "Unknown").
    ForegroundWindow namesOf(xcb_window_t window) const;

    // Whether a change of this property can change what namesOf() answers.
    bool isNameProperty(xcb_atom_t atom) const;
    xcb_atom_t activeWindowAtom() const { return m_netActiveWindow; }

    // Longest property value read, in bytes; longer titles are cut at a character boundary.
    static constexpr uint32_t kMaxPropertyBytes = 1 << 20;

private:
    xcb_atom_t intern(const char *name) const;
    std::optional<QByteArray> property(xcb_window_t window, xcb_atom_t atom, xcb_atom_t type,
                                       bool *gone = nullptr) const;
    QString titleOf(xcb_window_t window, bool *gone) const;
    QString appOf(xcb_window_t window, bool *gone) const;

    xcb_connection_t *m_connection;
    xcb_window_t m_root;
    xcb_atom_t m_netActiveWindow;
    xcb_atom_t m_netWmPid;
    xcb_atom_t m_netWmName;
    xcb_atom_t m_utf8String;
};
