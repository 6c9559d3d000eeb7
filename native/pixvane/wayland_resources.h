// Owners for Wayland client objects: each proxy is destroyed exactly once, by the request its
// protocol gives for it, whichever way the code that holds it ends.
#pragma once

#include "wlr-screencopy-unstable-v1-client-protocol.h"
#include "xdg-output-unstable-v1-client-protocol.h"

#include <wayland-client.h>

#include <memory>

// The protocols' destroy requests are static inline functions: each deleter calls its own.
#define PIXVANE_WAYLAND_OWNER(Name, Type, destroy)                                                   \
    struct Name##Destroyer {                                                                         \
        void operator()(Type *object) const { destroy(object); }                                     \
    };                                                                                               \
    using Name##Ptr = std::unique_ptr<Type, Name##Destroyer>;

PIXVANE_WAYLAND_OWNER(DisplayConnection, wl_display, wl_display_disconnect)
PIXVANE_WAYLAND_OWNER(Registry, wl_registry, wl_registry_destroy)
PIXVANE_WAYLAND_OWNER(Shm, wl_shm, wl_shm_destroy)
PIXVANE_WAYLAND_OWNER(ShmPool, wl_shm_pool, wl_shm_pool_destroy)
PIXVANE_WAYLAND_OWNER(Buffer, wl_buffer, wl_buffer_destroy)
PIXVANE_WAYLAND_OWNER(Callback, wl_callback, wl_callback_destroy)
PIXVANE_WAYLAND_OWNER(Output, wl_output, wl_output_destroy)
PIXVANE_WAYLAND_OWNER(XdgOutputManager, zxdg_output_manager_v1, zxdg_output_manager_v1_destroy)
PIXVANE_WAYLAND_OWNER(XdgOutput, zxdg_output_v1, zxdg_output_v1_destroy)
PIXVANE_WAYLAND_OWNER(ScreencopyManager, zwlr_screencopy_manager_v1, zwlr_screencopy_manager_v1_destroy)
PIXVANE_WAYLAND_OWNER(ScreencopyFrame, zwlr_screencopy_frame_v1, zwlr_screencopy_frame_v1_destroy)

#undef PIXVANE_WAYLAND_OWNER
