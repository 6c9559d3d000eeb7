/*
 * Connects to the Wayland display and tracks the registry: it binds the first wl_shm, xdg-output
 * manager and wlr screencopy manager, and every wl_output, filling one WaylandOutput per output
 * from wl_output and xdg-output events. connect runs one roundtrip to learn the globals, binds
 * xdg-outputs for outputs announced before the manager, runs two more roundtrips for the outputs'
 * events, and finally derives a logical size from the mode wherever xdg-output gave none.
 * dispatch_once reads events with prepare_read, poll and read_events under a timeout, so a
 * compositor that stays silent cannot block; roundtrip and dispatch_until are built on it.
 * Listeners receive the WaylandDisplay or the WaylandOutput as user data, and outputs are held
 * through unique_ptr so that growing m_outputs never moves them.
 */
#include "wayland_display.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <poll.h>

namespace {

// `data` is the WaylandDisplay that connect registered as the registry listener's user data.
void on_global(void *data, wl_registry *, uint32_t name, const char *interface, uint32_t version)
{
    static_cast<WaylandDisplay *>(data)->add_global(name, interface, version);
}

void on_global_remove(void *data, wl_registry *, uint32_t name)
{
    static_cast<WaylandDisplay *>(data)->remove_global(name);
}

const wl_registry_listener registry_listener = {on_global, on_global_remove};

// Of the geometry event only the transform is kept.
void on_geometry(void *data, wl_output *, int32_t, int32_t, int32_t, int32_t, int32_t, const char *, const char *,
                 int32_t transform)
{
    static_cast<WaylandOutput *>(data)->transform = transform;
}

// Only the mode flagged as current is recorded; other modes the output lists are ignored.
void on_mode(void *data, wl_output *, uint32_t flags, int32_t width, int32_t height, int32_t)
{
    if (!(flags & WL_OUTPUT_MODE_CURRENT))
        return;
    auto *output = static_cast<WaylandOutput *>(data);
    output->mode_width = width;
    output->mode_height = height;
}

void on_output_done(void *, wl_output *) {}

// Clamped to at least 1, so guess_logical_size never divides by zero.
void on_scale(void *data, wl_output *, int32_t factor)
{
    static_cast<WaylandOutput *>(data)->scale = std::max(1, factor);
}

// Fills the name only while it is still empty, and on_xdg_name overwrites it unconditionally, so
// the xdg-output name wins whichever event arrives first.
void on_output_name(void *data, wl_output *, const char *name)
{
    auto *output = static_cast<WaylandOutput *>(data);
    if (output->name.empty() && name)
        output->name = name;
}

void on_output_description(void *, wl_output *, const char *) {}

const wl_output_listener output_listener = {on_geometry, on_mode, on_output_done, on_scale, on_output_name,
                                            on_output_description};

void on_logical_position(void *data, zxdg_output_v1 *, int32_t x, int32_t y)
{
    auto *output = static_cast<WaylandOutput *>(data);
    output->x = x;
    output->y = y;
}

// Only a positive size counts as known; otherwise guess_logical_size replaces it from the mode.
void on_logical_size(void *data, zxdg_output_v1 *, int32_t width, int32_t height)
{
    auto *output = static_cast<WaylandOutput *>(data);
    output->width = width;
    output->height = height;
    output->logical_known = width > 0 && height > 0;
}

void on_xdg_done(void *, zxdg_output_v1 *) {}

void on_xdg_name(void *data, zxdg_output_v1 *, const char *name)
{
    if (name)
        static_cast<WaylandOutput *>(data)->name = name;
}

void on_xdg_description(void *, zxdg_output_v1 *, const char *) {}

const zxdg_output_v1_listener xdg_output_listener = {on_logical_position, on_logical_size, on_xdg_done, on_xdg_name,
                                                     on_xdg_description};

// `data` points at the `done` flag on roundtrip's stack.
void on_sync_done(void *data, wl_callback *, uint32_t)
{
    *static_cast<bool *>(data) = true;
}

const wl_callback_listener sync_listener = {on_sync_done};

// Without xdg-output the logical size follows from the mode, the transform and the scale.
void guess_logical_size(WaylandOutput &output)
{
    if (output.logical_known)
        return;
    // Example: a 1920x1080 mode with transform 1 (90°) and scale 2 gives a logical size of
    // 540x960.
    const bool rotated = output.transform & 1;  // 90 and 270 degrees, flipped or not
    const int32_t w = rotated ? output.mode_height : output.mode_width;
    const int32_t h = rotated ? output.mode_width : output.mode_height;
    // Integer division truncates when the mode is not a multiple of the scale.
    output.width = w / output.scale;
    output.height = h / output.scale;
}

} // namespace

int64_t monotonic_ms()
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return int64_t(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

std::unique_ptr<WaylandDisplay> WaylandDisplay::connect()
{
    // With nullptr, libwayland picks the display from the environment (WAYLAND_DISPLAY or its
    // default).
    DisplayConnectionPtr display(wl_display_connect(nullptr));
    if (!display)
        return nullptr;
    // The constructor is private, so make_unique cannot be used here.
    std::unique_ptr<WaylandDisplay> self(new WaylandDisplay);
    self->m_registry.reset(wl_display_get_registry(display.get()));
    self->m_display = std::move(display);
    wl_registry_add_listener(self->m_registry.get(), &registry_listener, self.get());
    // Globals, then the outputs' own events, then their xdg-output events.
    constexpr int kTimeoutMs = 5000;
    // On failure `self` is destroyed; the member order releases the proxies before the connection.
    if (!self->roundtrip(kTimeoutMs))
        return nullptr;
    // Outputs announced before the xdg-output manager were bound without an xdg-output;
    // bind_xdg_output skips those that already have one.
    for (auto &output : self->m_outputs)
        self->bind_xdg_output(*output);
    if (!self->roundtrip(kTimeoutMs) || !self->roundtrip(kTimeoutMs))
        return nullptr;
    for (auto &output : self->m_outputs)
        guess_logical_size(*output);
    return self;
}

std::vector<WaylandOutput *> WaylandDisplay::outputs() const
{
    std::vector<WaylandOutput *> list;
    for (const auto &output : m_outputs)
        list.push_back(output.get());
    return list;
}

void WaylandDisplay::add_global(uint32_t name, const char *interface, uint32_t version)
{
    // Only the first wl_shm is bound; later announcements of it are ignored.
    if (std::strcmp(interface, wl_shm_interface.name) == 0 && !m_shm) {
        m_shm.reset(static_cast<wl_shm *>(wl_registry_bind(m_registry.get(), name, &wl_shm_interface, 1)));
    } else if (std::strcmp(interface, wl_output_interface.name) == 0) {
        auto output = std::make_unique<WaylandOutput>();
        output->global_name = name;
        output->output.reset(static_cast<wl_output *>(
            wl_registry_bind(m_registry.get(), name, &wl_output_interface, std::min<uint32_t>(version, 4))));
        wl_output_add_listener(output->output.get(), &output_listener, output.get());
        // Without the manager yet, the xdg-output is bound later, in connect, after the first
        // roundtrip.
        if (m_xdg_output_manager)
            bind_xdg_output(*output);
        m_outputs.push_back(std::move(output));
    } else if (std::strcmp(interface, zxdg_output_manager_v1_interface.name) == 0 && !m_xdg_output_manager) {
        m_xdg_output_manager.reset(static_cast<zxdg_output_manager_v1 *>(
            wl_registry_bind(m_registry.get(), name, &zxdg_output_manager_v1_interface, std::min<uint32_t>(version, 3))));
    } else if (std::strcmp(interface, zwlr_screencopy_manager_v1_interface.name) == 0 && !m_screencopy) {
        // Capped at 3, the version whose events frame_listener covers up to buffer_done; copies
        // read this to decide when the buffer offer is complete.
        m_screencopy_version = std::min<uint32_t>(version, 3);
        m_screencopy.reset(static_cast<zwlr_screencopy_manager_v1 *>(
            wl_registry_bind(m_registry.get(), name, &zwlr_screencopy_manager_v1_interface, m_screencopy_version)));
    }
}

// Removed outputs are only marked, never erased, so WaylandOutput pointers held elsewhere stay
// valid.
void WaylandDisplay::remove_global(uint32_t name)
{
    for (auto &output : m_outputs)
        if (output->global_name == name)
            output->removed = true;
}

void WaylandDisplay::bind_xdg_output(WaylandOutput &output)
{
    if (output.xdg_output || !m_xdg_output_manager)
        return;
    output.xdg_output.reset(zxdg_output_manager_v1_get_xdg_output(m_xdg_output_manager.get(), output.output.get()));
    // The listener's data is the WaylandOutput, which owns this proxy and so outlives it.
    zxdg_output_v1_add_listener(output.xdg_output.get(), &xdg_output_listener, &output);
}

// prepare_read fails while events are already queued; those are dispatched instead of reading from
// the socket.
bool WaylandDisplay::dispatch_once(int timeout_ms)
{
    if (wl_display_prepare_read(m_display.get()) != 0)
        return wl_display_dispatch_pending(m_display.get()) >= 0;
    // A full socket buffer gives EAGAIN: wait until it is writable and flush again. Every early
    // exit must cancel the prepared read, or the display stays locked for reading.
    while (wl_display_flush(m_display.get()) < 0) {
        if (errno != EAGAIN) {
            wl_display_cancel_read(m_display.get());
            return false;
        }
        pollfd out{wl_display_get_fd(m_display.get()), POLLOUT, 0};
        if (poll(&out, 1, timeout_ms) <= 0) {
            wl_display_cancel_read(m_display.get());
            return false;
        }
    }
    pollfd in{wl_display_get_fd(m_display.get()), POLLIN, 0};
    int ready;
    do {
        // An interrupted poll is retried with the full timeout again.
        ready = poll(&in, 1, timeout_ms);
    } while (ready < 0 && errno == EINTR);
    // Zero means timeout and a negative value means error; both cancel the read.
    if (ready <= 0) {
        wl_display_cancel_read(m_display.get());
        return false;
    }
    // read_events ends the prepared read even when it fails, so no cancel is needed here.
    if (wl_display_read_events(m_display.get()) < 0)
        return false;
    return wl_display_dispatch_pending(m_display.get()) >= 0;
}

bool WaylandDisplay::roundtrip(int timeout_ms)
{
    bool done = false;
    // The callback is destroyed on return whether or not its done event arrived.
    const CallbackPtr callback(wl_display_sync(m_display.get()));
    wl_callback_add_listener(callback.get(), &sync_listener, &done);
    return dispatch_until([&] { return done; }, timeout_ms);
}
