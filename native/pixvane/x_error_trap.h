// A scoped X error handler: while it lives, X errors are printed as one line each instead of
// ending the process; on leaving, the handler that was installed before comes back.
#pragma once

#include <X11/Xlib.h>

class XErrorTrap
{
public:
    // Syncs first, so errors of earlier requests still reach the handler they were meant for.
    explicit XErrorTrap(Display *display);
    // Syncs again, so errors of requests made inside the scope land here, then restores.
    ~XErrorTrap();

    XErrorTrap(const XErrorTrap &) = delete;
    XErrorTrap &operator=(const XErrorTrap &) = delete;

    int error_count() const { return errors_; }

private:
    static int handle_error(Display *display, XErrorEvent *event);

    Display *display_;
    XErrorHandler previous_;
    XErrorTrap *outer_;
    int errors_ = 0;
};
