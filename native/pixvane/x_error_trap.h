// A scoped X error handler: while it lives, X errors of its display are printed as one line each
// instead of ending the process; errors of any other display go to the handler that was there
// before. On leaving, that handler comes back.
//
// Xlib's error handler is one per process, so traps on different threads take turns: a trap holds
// a lock for its whole scope (nested traps on one thread are fine).
#pragma once

#include <X11/Xlib.h>

#include <mutex>

class XErrorTrap
{
public:
    // Syncs first, so errors of earlier requests still reach the handler they were meant for.
    explicit XErrorTrap(Display *display);
    // Syncs again, so errors of requests made inside the scope land here, then restores.
    ~XErrorTrap();

    XErrorTrap(const XErrorTrap &) = delete;
    XErrorTrap &operator=(const XErrorTrap &) = delete;

    int error_count() const { return m_errors; }

private:
    static int handle_error(Display *display, XErrorEvent *event);

    std::unique_lock<std::recursive_mutex> m_lock;
    Display *m_display;
    XErrorHandler m_previous = nullptr;
    XErrorTrap *m_outer;
    int m_errors = 0;
};
