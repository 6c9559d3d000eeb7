// The exported capture interface: state flags, backend selection and dispatch, and the
// result records. No exception ever leaves an exported function.
#include "backends.h"
#include "say.h"

#include <cstdlib>
#include <cstring>
#include <new>

namespace {

// Set only when start_backend succeeds, and cleared by pixvane_cleanup.
bool is_initialized = false;
// True only while the Wayland backend is the one running; the X11 fallback clears it.
bool is_wayland = false;
// The X11 compatibility server serves a Wayland desktop: a capture it cannot take is reported
// as an error record, since the desktop's own pixels are out of its reach.
bool x11_serves_wayland = false;

const char kNotInitialized[] = "Screenshot capture not initialized";
const char kNoWaylandCapture[] = "Screen capture is not available in this Wayland session";

bool env_is(const char *name, const char *value)
{
    const char *text = std::getenv(name);
    return text && std::strcmp(text, value) == 0;
}

bool desktop_is_wayland()
{
    const char *waylandDisplay = std::getenv("WAYLAND_DISPLAY");
    return (waylandDisplay && *waylandDisplay) || env_is("XDG_SESSION_TYPE", "wayland");
}

int32_t start_backend()
{
    // A second init while running does nothing and reports success.
    if (is_initialized)
        return 0;
    x11_serves_wayland = false;
    // A non-empty WAYLAND_DISPLAY, or XDG_SESSION_TYPE equal to wayland, counts as Wayland.
    if (desktop_is_wayland()) {
        is_wayland = true;
        // If neither backend starts, the call answers -1 and is_initialized stays false.
        if (!wayland_backend_init()) {
            // The compatibility X server serves Wayland desktops.
            if (!x11_backend_init())
                return -1;
            is_wayland = false;
            x11_serves_wayland = true;
        }
    } else {
        is_wayland = false;
        if (!x11_backend_init())
            return -1;
    }
    is_initialized = true;
    return 0;
}

ScreenshotResult *x11_result_on_wayland(ScreenshotResult *result)
{
    // Only a null result while the X11 fallback serves Wayland is replaced by an error record.
    // Other results, null ones included, pass through unchanged.
    if (result || !x11_serves_wayland)
        return result;
    say("%s", kNoWaylandCapture);
    return make_error_result(kNoWaylandCapture);
}

} // namespace

ScreenshotResult *make_error_result(const char *message)
{
    // With nothrow, running out of memory gives null instead of throwing.
    ScreenshotResult *result = new (std::nothrow) ScreenshotResult{nullptr, 0, 0, 0, nullptr};
    if (!result)
        return nullptr;
    result->error = strdup(message);
    if (!result->error) {
        delete result;
        return nullptr;
    }
    return result;
}

ScreenshotResult *make_image_result(const uint8_t *png, uint32_t size, int32_t width, int32_t height)
{
    ScreenshotResult *result = new (std::nothrow) ScreenshotResult{nullptr, size, width, height, nullptr};
    if (!result)
        return nullptr;
    // Allocates at least one byte, so data is never null even for an empty PNG.
    result->data = new (std::nothrow) uint8_t[size ? size : 1];
    if (!result->data) {
        delete result;
        return nullptr;
    }
    std::memcpy(result->data, png, size);
    return result;
}

extern "C" {

int32_t pixvane_init(void)
{
    try {
        return start_backend();
    } catch (...) {
        return -1;
    }
}

ScreenshotResult *pixvane_all_monitors(void)
{
    try {
        // Before init, captures answer an error record rather than null.
        if (!is_initialized)
            return make_error_result(kNotInitialized);
        if (is_wayland)
            return wayland_backend_capture_all_monitors();
        return x11_result_on_wayland(x11_backend_capture_all_monitors());
    } catch (...) {
        return nullptr;
    }
}

ScreenshotResult *pixvane_monitor(int32_t index)
{
    try {
        if (!is_initialized)
            return make_error_result(kNotInitialized);
        if (is_wayland)
            return wayland_backend_capture_monitor(index);
        ScreenshotResult *result = x11_backend_capture_monitor(index);
        // An index out of range stays a plain null.
        return index >= 0 && index < x11_backend_get_monitor_count() ? x11_result_on_wayland(result) : result;
    } catch (...) {
        return nullptr;
    }
}

int32_t pixvane_get_monitor_count(void)
{
    try {
        if (!is_initialized)
            return 0;
        return is_wayland ? wayland_backend_get_monitor_count() : x11_backend_get_monitor_count();
    } catch (...) {
        return 0;
    }
}

int32_t pixvane_get_active_monitor_index(void)
{
    try {
        if (!is_initialized)
            return -1;
        return is_wayland ? wayland_backend_get_active_monitor_index() : x11_backend_get_active_monitor_index();
    } catch (...) {
        return -1;
    }
}

// Releases the record with delete[] for the data, free for the strdup error text, and delete for
// the record itself.
void pixvane_free_result(ScreenshotResult *result)
{
    if (!result)
        return;
    delete[] result->data;
    std::free(result->error);
    delete result;
}

void pixvane_cleanup(void)
{
    try {
        if (!is_initialized)
            return;
        // The backend is chosen by is_wayland, so the X11 fallback on a Wayland desktop is cleaned
        // up as X11.
        if (is_wayland)
            wayland_backend_cleanup();
        else
            x11_backend_cleanup();
        is_initialized = false;
    } catch (...) {
        // Even when cleanup throws, the state is marked uninitialized so a later init starts
        // afresh.
        is_initialized = false;
    }
}

int32_t pixvane_is_wayland(void)
{
    // Reads only the flag, so it answers 0 before init and after a fallback to X11.
    return is_wayland ? 1 : 0;
}

} // extern "C"
