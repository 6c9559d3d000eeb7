// The capture backends behind the C interface (internal to the library).
#pragma once

#include "pixvane.h"

#include <cstdint>

bool x11_backend_init();
void x11_backend_cleanup();
ScreenshotResult *x11_backend_capture_all_monitors();
ScreenshotResult *x11_backend_capture_monitor(int32_t index);
int32_t x11_backend_get_monitor_count();
int32_t x11_backend_get_active_monitor_index();

bool wayland_backend_init();
void wayland_backend_cleanup();
ScreenshotResult *wayland_backend_capture_all_monitors();
ScreenshotResult *wayland_backend_capture_monitor(int32_t index);
int32_t wayland_backend_get_monitor_count();
// The focused output where the compositor tells it, else 0.
int32_t wayland_backend_get_active_monitor_index();

// Records: one object, bytes as a byte array, error text as a strdup copy. Null when memory
// runs out.
ScreenshotResult *make_error_result(const char *message);
ScreenshotResult *make_image_result(const uint8_t *png, uint32_t size, int32_t width, int32_t height);
