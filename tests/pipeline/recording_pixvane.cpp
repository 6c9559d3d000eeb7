// A libpixvane that records which thread makes each call, then hands the call on to the real
// library (named by PIXVANE_BUILT_LIBRARY). Each call appends "name thread-id" to the file named by
// PIXVANE_CALL_RECORD.
#include "pixvane.h"

#include <dlfcn.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <mutex>

namespace {

void *real_library()
{
    static void *library = dlopen(std::getenv("PIXVANE_BUILT_LIBRARY"), RTLD_NOW | RTLD_LOCAL);
    return library;
}

template <typename Fn> Fn real(const char *name)
{
    void *library = real_library();
    return library ? reinterpret_cast<Fn>(dlsym(library, name)) : nullptr;
}

void record(const char *name)
{
    static std::mutex mutex;
    const std::lock_guard<std::mutex> lock(mutex);
    const char *path = std::getenv("PIXVANE_CALL_RECORD");
    if (!path)
        return;
    if (FILE *file = std::fopen(path, "a")) {
        std::fprintf(file, "%s %ld\n", name, long(gettid()));
        std::fclose(file);
    }
}

} // namespace

// Each export records itself and answers what the real one answers.
#define FORWARD(ret, name, params, args)                                                                       \
    extern "C" PIXVANE_EXPORT ret name params                                                                  \
    {                                                                                                          \
        record(#name);                                                                                         \
        using Fn = ret(*) params;                                                                              \
        static const Fn fn = real<Fn>(#name);                                                                  \
        return fn args;                                                                                        \
    }

FORWARD(int32_t, pixvane_init, (void), ())
FORWARD(ScreenshotResult *, pixvane_all_monitors, (void), ())
FORWARD(ScreenshotResult *, pixvane_monitor, (int32_t index), (index))
FORWARD(int32_t, pixvane_get_monitor_count, (void), ())
FORWARD(int32_t, pixvane_get_active_monitor_index, (void), ())
FORWARD(void, pixvane_free_result, (ScreenshotResult * result), (result))
FORWARD(void, pixvane_cleanup, (void), ())
FORWARD(int32_t, pixvane_is_wayland, (void), ())
FORWARD(int32_t, audio_play_wav, (const char *path), (path))
FORWARD(int32_t, audio_play_async, (const char *path), (path))
