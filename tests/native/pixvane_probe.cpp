// A plain program (no Qt, so valgrind sees only the library and Xlib) that drives libpixvane
// through dlopen for the tests that need a process of their own:
//   pixvane_probe LIB cycles N            N x (init, captures, free, cleanup); exit 0 when all answered right
//   pixvane_probe LIB async-no-threads P  audio_play_async(P) with no memory left for a thread stack
//   pixvane_probe LIB low-memory -         captures with the address space limited, then lifted
//   pixvane_probe LIB capture DIR          init, then every capture into DIR/all.png and DIR/monitor-I.png,
//                                          and the active monitor's, as the program takes it, into
//                                          DIR/active.png; prints "init RC", "monitors N", "active I"
//                                          and each capture's outcome
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <dlfcn.h>
#include <sys/resource.h>
#include <unistd.h>

extern "C" {
struct ScreenshotResult
{
    uint8_t *data;
    uint32_t size;
    int32_t width;
    int32_t height;
    char *error;
};
}

namespace {

template<typename Fn>
Fn sym(void *lib, const char *name)
{
    void *p = dlsym(lib, name);
    if (!p) {
        std::fprintf(stderr, "missing %s\n", name);
        std::exit(2);
    }
    return reinterpret_cast<Fn>(p);
}

int fail(const char *what, int cycle)
{
    std::fprintf(stderr, "cycle %d: %s\n", cycle, what);
    return 1;
}

int cycles(void *lib, int n)
{
    auto init = sym<int32_t (*)()>(lib, "pixvane_init");
    auto all = sym<ScreenshotResult *(*)()>(lib, "pixvane_all_monitors");
    auto one = sym<ScreenshotResult *(*)(int32_t)>(lib, "pixvane_monitor");
    auto count = sym<int32_t (*)()>(lib, "pixvane_get_monitor_count");
    auto active = sym<int32_t (*)()>(lib, "pixvane_get_active_monitor_index");
    auto release = sym<void (*)(ScreenshotResult *)>(lib, "pixvane_free_result");
    auto cleanup = sym<void (*)()>(lib, "pixvane_cleanup");
    for (int i = 0; i < n; ++i) {
        ScreenshotResult *early = all();
        if (!early || !early->error)
            return fail("no error record before init", i);
        release(early);
        if (init() != 0 || init() != 0)
            return fail("init failed", i);
        if (count() != 1 || active() < -1)
            return fail("wrong count", i);
        ScreenshotResult *image = all();
        if (!image || image->error || !image->data || image->size < 8 || std::memcmp(image->data, "\x89PNG", 4) != 0)
            return fail("no image of all monitors", i);
        release(image);
        image = one(0);
        if (!image || image->error || !image->data)
            return fail("no image of monitor 0", i);
        release(image);
        if (one(1) || one(-1))
            return fail("out-of-range index answered", i);
        release(nullptr);
        cleanup();
        cleanup();
    }
    return 0;
}

// Limits the address space to what is in use plus `spare` bytes (0: lifts the limit again).
bool limitAddressSpace(rlim_t spare)
{
    rlimit limit{};
    if (getrlimit(RLIMIT_AS, &limit) != 0)
        return false;
    limit.rlim_cur = RLIM_INFINITY;
    if (spare) {
        FILE *status = std::fopen("/proc/self/statm", "r");
        unsigned long pages = 0;
        if (!status || std::fscanf(status, "%lu", &pages) != 1)
            return false;
        std::fclose(status);
        limit.rlim_cur = rlim_t(pages) * rlim_t(sysconf(_SC_PAGESIZE)) + spare;
    }
    return setrlimit(RLIMIT_AS, &limit) == 0;
}

int asyncWithoutThreads(void *lib, const char *path)
{
    auto playAsync = sym<int32_t (*)(const char *)>(lib, "audio_play_async");
    std::printf("probe: limiting address space\n");
    std::fflush(stdout);
    // Room for small heap use but not for a thread stack.
    if (!limitAddressSpace(2 * 1024 * 1024))
        return 2;
    const int rc = playAsync(path);
    std::printf("probe: audio_play_async returned %d\n", rc);
    std::fflush(stdout);
    return 0;
}

int lowMemory(void *lib)
{
    auto init = sym<int32_t (*)()>(lib, "pixvane_init");
    auto all = sym<ScreenshotResult *(*)()>(lib, "pixvane_all_monitors");
    auto one = sym<ScreenshotResult *(*)(int32_t)>(lib, "pixvane_monitor");
    auto release = sym<void (*)(ScreenshotResult *)>(lib, "pixvane_free_result");
    auto cleanup = sym<void (*)()>(lib, "pixvane_cleanup");
    const auto report = [&](const char *what, ScreenshotResult *r) {
        std::printf("probe: %s: %s\n", what, !r ? "null" : r->error ? "error record" : "image");
        std::fflush(stdout);
        release(r);
    };
    if (init() != 0)
        return 2;
    cleanup(); // start with no buffers kept from an earlier capture
    if (init() != 0 || !limitAddressSpace(512 * 1024))
        return 2;
    report("all monitors under the limit", all());
    report("monitor 0 under the limit", one(0));
    if (!limitAddressSpace(0))
        return 2;
    report("all monitors after the limit", all());
    cleanup();
    return 0;
}

} // namespace

bool writeFile(const std::string &path, const ScreenshotResult *r)
{
    FILE *file = std::fopen(path.c_str(), "wb");
    if (!file)
        return false;
    const bool ok = std::fwrite(r->data, 1, r->size, file) == r->size;
    return std::fclose(file) == 0 && ok;
}

// For tests whose desktop answers only a process of its own user: the captures land in files.
int captureInto(void *lib, const char *dir)
{
    auto init = sym<int32_t (*)()>(lib, "pixvane_init");
    auto count = sym<int32_t (*)()>(lib, "pixvane_get_monitor_count");
    auto active = sym<int32_t (*)()>(lib, "pixvane_get_active_monitor_index");
    auto all = sym<ScreenshotResult *(*)()>(lib, "pixvane_all_monitors");
    auto one = sym<ScreenshotResult *(*)(int32_t)>(lib, "pixvane_monitor");
    auto release = sym<void (*)(ScreenshotResult *)>(lib, "pixvane_free_result");
    const auto keep = [&](const std::string &name, ScreenshotResult *r) {
        if (!r)
            std::printf("probe: %s: null\n", name.c_str());
        else if (r->error)
            std::printf("probe: %s: error: %s\n", name.c_str(), r->error);
        else if (!writeFile(std::string(dir) + "/" + name + ".png", r))
            std::printf("probe: %s: cannot write\n", name.c_str());
        else
            std::printf("probe: %s: %dx%d\n", name.c_str(), r->width, r->height);
        std::fflush(stdout); // what came before a hang is seen
        release(r);
    };
    const int32_t rc = init();
    std::printf("probe: init %d\n", rc);
    if (rc != 0)
        return 0;
    const int32_t monitors = count();
    std::printf("probe: monitors %d\n", monitors);
    keep("all", all());
    for (int32_t i = 0; i < monitors; ++i)
        keep("monitor-" + std::to_string(i), one(i));
    // The active-monitor mode: the index asked at the moment of the capture, as the program does.
    const int32_t index = active();
    std::printf("probe: active %d\n", index);
    keep("active", one(index));
    return 0;
}

int main(int argc, char **argv)
{
    if (argc < 4)
        return 2;
    void *lib = dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
    if (!lib) {
        std::fprintf(stderr, "%s\n", dlerror());
        return 2;
    }
    int rc = 2;
    if (std::strcmp(argv[2], "cycles") == 0)
        rc = cycles(lib, std::atoi(argv[3]));
    else if (std::strcmp(argv[2], "async-no-threads") == 0)
        rc = asyncWithoutThreads(lib, argv[3]);
    else if (std::strcmp(argv[2], "capture") == 0)
        rc = captureInto(lib, argv[3]);
    else if (std::strcmp(argv[2], "low-memory") == 0)
        rc = lowMemory(lib);
    // Never unloaded, as in the program: the library's runtime keeps one allocation for the
    // life of the process, which an unload would turn into a leak report.
    return rc;
}
