// One connection to the Wayland compositor: the globals libpixvane needs and the outputs
// with their logical placement (xdg-output), integer scale and transform.
#pragma once

#include "wayland_resources.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

struct WaylandOutput {
    OutputPtr output;
    XdgOutputPtr xdg_output;
    uint32_t global_name = 0;
    std::string name;           // connector name such as "HEADLESS-1" or "DP-2"
    int32_t x = 0, y = 0;       // logical position on the desktop
    int32_t width = 0, height = 0;  // logical size
    int32_t mode_width = 0, mode_height = 0;  // current mode in hardware pixels
    int32_t scale = 1;          // integer buffer scale announced by the output
    int32_t transform = 0;      // wl_output transform
    bool logical_known = false;
    bool removed = false;
};

class WaylandDisplay
{
public:
    // Connects to the compositor named by the environment and learns its outputs; null when no
    // compositor answers.
    static std::unique_ptr<WaylandDisplay> connect();
    WaylandDisplay(const WaylandDisplay &) = delete;
    WaylandDisplay &operator=(const WaylandDisplay &) = delete;

    wl_display *display() const { return m_display.get(); }
    wl_shm *shm() const { return m_shm.get(); }
    zwlr_screencopy_manager_v1 *screencopy() const { return m_screencopy.get(); }
    uint32_t screencopy_version() const { return m_screencopy_version; }
    // Outputs in the order the compositor announced them, removed ones marked.
    std::vector<WaylandOutput *> outputs() const;

    // Sends what is queued and handles events until `done` returns true, the connection
    // fails or timeout_ms passes. True when `done` became true.
    template <typename Done> bool dispatch_until(Done done, int timeout_ms);
    // Waits for every request sent so far to be handled by the compositor.
    bool roundtrip(int timeout_ms);

    // Internal: registry and output listeners reach the object through these.
    void add_global(uint32_t name, const char *interface, uint32_t version);
    void remove_global(uint32_t name);

private:
    WaylandDisplay() = default;
    bool dispatch_once(int timeout_ms);  // false on a connection error or time out
    void bind_xdg_output(WaylandOutput &output);

    // Declared so that every proxy goes before the connection does.
    DisplayConnectionPtr m_display;
    RegistryPtr m_registry;
    ShmPtr m_shm;
    XdgOutputManagerPtr m_xdg_output_manager;
    ScreencopyManagerPtr m_screencopy;
    uint32_t m_screencopy_version = 0;
    std::vector<std::unique_ptr<WaylandOutput>> m_outputs;
};

// Milliseconds on a monotonic clock, for time limits.
int64_t monotonic_ms();

template <typename Done> bool WaylandDisplay::dispatch_until(Done done, int timeout_ms)
{
    const int64_t deadline = monotonic_ms() + timeout_ms;
    while (!done()) {
        const int64_t left = deadline - monotonic_ms();
        if (left <= 0 || !dispatch_once(int(left)))
            return done();
    }
    return true;
}
