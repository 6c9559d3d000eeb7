// Owners for Wayland client objects: each proxy is destroyed exactly once, by the request its
// protocol gives for it, whichever way the code that holds it ends.
#pragma once

#include "wlr-screencopy-unstable-v1-client-protocol.h"
#include "xdg-output-unstable-v1-client-protocol.h"

#include <wayland-client.h>

#include <memory>

template <typename T, void (*destroy)(T *)>
struct WaylandDestroyer {
    void operator()(T *object) const { destroy(object); }
};

template <typename T, void (*destroy)(T *)>
using WaylandPtr = std::unique_ptr<T, WaylandDestroyer<T, destroy>>;

using DisplayConnectionPtr = WaylandPtr<wl_display, wl_display_disconnect>;
using RegistryPtr = WaylandPtr<wl_registry, wl_registry_destroy>;
using ShmPtr = WaylandPtr<wl_shm, wl_shm_destroy>;
using ShmPoolPtr = WaylandPtr<wl_shm_pool, wl_shm_pool_destroy>;
using BufferPtr = WaylandPtr<wl_buffer, wl_buffer_destroy>;
using CallbackPtr = WaylandPtr<wl_callback, wl_callback_destroy>;
using OutputPtr = WaylandPtr<wl_output, wl_output_destroy>;
using XdgOutputManagerPtr = WaylandPtr<zxdg_output_manager_v1, zxdg_output_manager_v1_destroy>;
using XdgOutputPtr = WaylandPtr<zxdg_output_v1, zxdg_output_v1_destroy>;
using ScreencopyManagerPtr = WaylandPtr<zwlr_screencopy_manager_v1, zwlr_screencopy_manager_v1_destroy>;
using ScreencopyFramePtr = WaylandPtr<zwlr_screencopy_frame_v1, zwlr_screencopy_frame_v1_destroy>;
