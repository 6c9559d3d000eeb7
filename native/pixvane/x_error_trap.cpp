#include "x_error_trap.h"

#include "say.h"

namespace {

std::recursive_mutex &trap_mutex()
{
    static std::recursive_mutex mutex;
    return mutex;
}

// Both under the lock: the innermost trap in scope, and the handler the outermost one replaced.
XErrorTrap *active_trap = nullptr;
XErrorHandler host_handler = nullptr;

} // namespace

XErrorTrap::XErrorTrap(Display *display) : m_lock(trap_mutex()), m_display(display), m_outer(active_trap)
{
    XSync(m_display, False);
    m_previous = XSetErrorHandler(&XErrorTrap::handle_error);
    if (!m_outer)
        host_handler = m_previous;
    active_trap = this;
}

XErrorTrap::~XErrorTrap()
{
    XSync(m_display, False);
    XSetErrorHandler(m_previous);
    active_trap = m_outer;
}

int XErrorTrap::handle_error(Display *display, XErrorEvent *event)
{
    // On the trap's own thread the lock is held already; an error of another display reported on
    // another thread waits for the trap's scope to end.
    const std::lock_guard<std::recursive_mutex> lock(trap_mutex());
    for (XErrorTrap *trap = active_trap; trap; trap = trap->m_outer) {
        if (trap->m_display != display)
            continue;
        char text[256] = {0};
        XGetErrorText(display, event->error_code, text, sizeof text - 1);
        say("X Error: %s (code %d)", text, int(event->error_code));
        ++trap->m_errors;
        return 0;
    }
    // Not ours: the host's handler (or Xlib's default) decides, as it would without the trap.
    return host_handler ? host_handler(display, event) : 0;
}
