// Placeholder for a Wayland capture backend: it never starts, so the X11 compatibility server
// serves Wayland desktops. Its captures answer error records should it ever be selected.
#include "backends.h"

namespace {
const char kNotImplemented[] = "PipeWire backend not yet implemented";
}

bool pipewire_backend_init()
{
    return false;
}

void pipewire_backend_cleanup() {}

ScreenshotResult *pipewire_backend_capture_all_monitors()
{
    return make_error_result(kNotImplemented);
}

ScreenshotResult *pipewire_backend_capture_monitor(int32_t)
{
    return make_error_result(kNotImplemented);
}

int32_t pipewire_backend_get_monitor_count()
{
    return 0;
}
