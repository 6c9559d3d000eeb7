#include "x_error_trap.h"

#include "say.h"

namespace {

// The trap whose scope we are in. The library is used from one thread at a time.
XErrorTrap *active_trap = nullptr;

} // namespace

XErrorTrap::XErrorTrap(Display *display) : display_(display), outer_(active_trap)
{
    XSync(display_, False);
    previous_ = XSetErrorHandler(&XErrorTrap::handle_error);
    active_trap = this;
}

XErrorTrap::~XErrorTrap()
{
    XSync(display_, False);
    XSetErrorHandler(previous_);
    active_trap = outer_;
}

int XErrorTrap::handle_error(Display *display, XErrorEvent *event)
{
    char text[256] = {0};
    XGetErrorText(display, event->error_code, text, sizeof text - 1);
    say("X Error: %s (code %d)", text, int(event->error_code));
    if (active_trap)
        ++active_trap->errors_;
    return 0;
}
