/* libpixvane: screen capture into PNG, the monitor under the pointer, and sound playback.
 * Every record a capture call returns belongs to the caller, who gives it back exactly once
 * through pixvane_free_result.
 * Threads: the pixvane_ functions may be called from any thread, but from one thread at a time
 * (the caller orders them, e.g. by awaiting each call before the next): the display connection
 * and the capture buffers belong to the library and are not locked. A capture compresses on
 * worker threads of its own and joins them before it returns. The audio functions may be called
 * from any thread at any time. */
#ifndef PIXVANE_H
#define PIXVANE_H

#include <stdint.h>

#if defined(PIXVANE_BUILDING)
#define PIXVANE_EXPORT __attribute__((visibility("default")))
#else
#define PIXVANE_EXPORT
#endif

#ifdef __cplusplus
extern "C" {
#endif

typedef struct ScreenshotResult {
    uint8_t *data;  /* complete PNG file, or null */
    uint32_t size;  /* bytes at data */
    int32_t width;
    int32_t height;
    char *error;    /* error text, or null */
} ScreenshotResult;

PIXVANE_EXPORT int32_t pixvane_init(void);
PIXVANE_EXPORT ScreenshotResult *pixvane_all_monitors(void);
PIXVANE_EXPORT ScreenshotResult *pixvane_monitor(int32_t index);
PIXVANE_EXPORT int32_t pixvane_get_monitor_count(void);
PIXVANE_EXPORT int32_t pixvane_get_active_monitor_index(void);
PIXVANE_EXPORT void pixvane_free_result(ScreenshotResult *result);
PIXVANE_EXPORT void pixvane_cleanup(void);
PIXVANE_EXPORT int32_t pixvane_is_wayland(void);

PIXVANE_EXPORT int32_t audio_play_wav(const char *path);
PIXVANE_EXPORT int32_t audio_play_async(const char *path);

#ifdef __cplusplus
}
#endif

#endif
