// A plain Wayland client window for tests: an xdg toplevel with the app_id and title given on
// the command line, a white shared-memory buffer so the compositor maps it, and commands on
// standard input: "title TEXT" renames it, "quit" (or the end of input) closes it.
// Prints "mapped" once the compositor has shown the window.
#include "xdg-shell-client-protocol.h"

#include <poll.h>
#include <sys/mman.h>
#include <unistd.h>
#include <wayland-client.h>

#include <cstdio>
#include <cstring>
#include <string>

namespace {

// Holds the registry globals and the objects made from them. configured flips on the first
// xdg_surface configure, which ends the wait in main; closed flips when the compositor asks the
// toplevel to close, which ends the command loop.
struct Window
{
    wl_compositor *compositor = nullptr;
    wl_shm *shm = nullptr;
    xdg_wm_base *wmBase = nullptr;
    wl_surface *surface = nullptr;
    xdg_surface *xdgSurface = nullptr;
    xdg_toplevel *toplevel = nullptr;
    wl_buffer *buffer = nullptr;
    bool configured = false;
    bool closed = false;
};

// Binds the compositor at version 4 and wl_shm and xdg_wm_base at version 1, and ignores every
// other interface. If an interface is announced twice, the later bind replaces the stored pointer.
void global(void *data, wl_registry *registry, uint32_t name, const char *interface, uint32_t)
{
    auto *w = static_cast<Window *>(data);
    if (std::strcmp(interface, wl_compositor_interface.name) == 0)
        w->compositor = static_cast<wl_compositor *>(wl_registry_bind(registry, name, &wl_compositor_interface, 4));
    else if (std::strcmp(interface, wl_shm_interface.name) == 0)
        w->shm = static_cast<wl_shm *>(wl_registry_bind(registry, name, &wl_shm_interface, 1));
    else if (std::strcmp(interface, xdg_wm_base_interface.name) == 0)
        w->wmBase = static_cast<xdg_wm_base *>(wl_registry_bind(registry, name, &xdg_wm_base_interface, 1));
}
void globalRemove(void *, wl_registry *, uint32_t) {}
const wl_registry_listener registryListener{global, globalRemove};

// The compositor pings to check that the client is alive; answering with the same serial keeps
// this window from being treated as unresponsive while it sits idle between commands.
void ping(void *, xdg_wm_base *base, uint32_t serial)
{
    xdg_wm_base_pong(base, serial);
}
const xdg_wm_base_listener wmBaseListener{ping};

// Builds one white XRGB8888 buffer. For 320x240 the stride is 1280 bytes and the size is 307200.
// Filling every byte with 0xff makes each pixel white. The local mapping can go once it is filled
// because the compositor maps the file itself from the pool's descriptor. The buffer keeps working
// after the pool and the descriptor are released. On any failure the result is nullptr.
wl_buffer *whiteBuffer(wl_shm *shm, int width, int height)
{
    const int stride = width * 4, size = stride * height;
    const int fd = memfd_create("quorvel-test-window", MFD_CLOEXEC);
    if (fd < 0 || ftruncate(fd, size) != 0)
        return nullptr;
    void *pixels = mmap(nullptr, size_t(size), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    if (pixels == MAP_FAILED)
        return nullptr;
    std::memset(pixels, 0xff, size_t(size));
    munmap(pixels, size_t(size));
    wl_shm_pool *pool = wl_shm_create_pool(shm, fd, size);
    wl_buffer *buffer = wl_shm_pool_create_buffer(pool, 0, width, height, stride, WL_SHM_FORMAT_XRGB8888);
    wl_shm_pool_destroy(pool);
    close(fd);
    return buffer;
}

// Each configure has to be acknowledged before the next commit. The buffer is made only once, on
// the first configure, and is then reattached and committed on each configure. That first commit
// with content is what lets the compositor map the toplevel.
void surfaceConfigure(void *data, xdg_surface *surface, uint32_t serial)
{
    auto *w = static_cast<Window *>(data);
    xdg_surface_ack_configure(surface, serial);
    if (!w->buffer)
        w->buffer = whiteBuffer(w->shm, 320, 240);
    wl_surface_attach(w->surface, w->buffer, 0, 0);
    wl_surface_damage(w->surface, 0, 0, 320, 240);
    wl_surface_commit(w->surface);
    w->configured = true;
}
const xdg_surface_listener surfaceListener{surfaceConfigure};

// Sizes the compositor suggests are ignored, so the window stays 320x240.
void toplevelConfigure(void *, xdg_toplevel *, int32_t, int32_t, wl_array *) {}
void toplevelClose(void *data, xdg_toplevel *)
{
    static_cast<Window *>(data)->closed = true;
}
const xdg_toplevel_listener toplevelListener{toplevelConfigure, toplevelClose};

} // namespace

int main(int argc, char **argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s APP_ID TITLE\n", argv[0]);
        return 2;
    }
    wl_display *display = wl_display_connect(nullptr);
    if (!display) {
        std::fprintf(stderr, "no Wayland compositor\n");
        return 1;
    }
    Window w;
    wl_registry *registry = wl_display_get_registry(display);
    wl_registry_add_listener(registry, &registryListener, &w);
    // Waits until every global has been announced and bound, so the check below sees the full set.
    wl_display_roundtrip(display);
    if (!w.compositor || !w.shm || !w.wmBase) {
        std::fprintf(stderr, "compositor lacks wl_compositor, wl_shm or xdg_wm_base\n");
        return 1;
    }
    xdg_wm_base_add_listener(w.wmBase, &wmBaseListener, &w);
    w.surface = wl_compositor_create_surface(w.compositor);
    w.xdgSurface = xdg_wm_base_get_xdg_surface(w.wmBase, w.surface);
    xdg_surface_add_listener(w.xdgSurface, &surfaceListener, &w);
    w.toplevel = xdg_surface_get_toplevel(w.xdgSurface);
    xdg_toplevel_add_listener(w.toplevel, &toplevelListener, &w);
    xdg_toplevel_set_app_id(w.toplevel, argv[1]);
    xdg_toplevel_set_title(w.toplevel, argv[2]);
    // Under xdg-shell the compositor sends the first configure only after this commit, made with
    // no buffer attached.
    wl_surface_commit(w.surface);
    // Dispatches until surfaceConfigure has run. A dispatch error also ends the wait.
    while (!w.configured && wl_display_dispatch(display) >= 0) {
    }
    // The second roundtrip makes sure the compositor has handled the buffer commit before "mapped"
    // is printed.
    wl_display_roundtrip(display);
    std::printf("mapped\n");
    std::fflush(stdout);

    std::string input;
    while (!w.closed) {
        // Flushes requests queued during the last pass, such as pongs and title changes, before
        // blocking in poll with no timeout.
        wl_display_flush(display);
        pollfd fds[2] = {{wl_display_get_fd(display), POLLIN, 0}, {STDIN_FILENO, POLLIN, 0}};
        if (poll(fds, 2, -1) < 0)
            break;
        // A hangup or error on the display socket also goes to dispatch, which then returns a
        // negative value and ends the loop.
        if (fds[0].revents & (POLLIN | POLLHUP | POLLERR)) {
            if (wl_display_dispatch(display) < 0)
                break;
        }
        if (fds[1].revents & (POLLIN | POLLHUP)) {
            char chunk[4096];
            const ssize_t n = read(STDIN_FILENO, chunk, sizeof chunk);
            // A read of 0 (end of input) or an error closes the window just as "quit" does.
            if (n <= 0)
                break;
            input.append(chunk, size_t(n));
            bool quit = false;
            // Input builds up across reads, and only complete lines are handled. From "title
            // a\nqu", the title becomes "a" and "qu" waits for the rest of its line.
            for (size_t end; (end = input.find('\n')) != std::string::npos;) {
                const std::string line = input.substr(0, end);
                input.erase(0, end + 1);
                // rfind at position 0 is a prefix test. The prefix "title " is 6 characters long,
                // so the new title starts after it. A bare "title" with no space matches nothing.
                if (line.rfind("title ", 0) == 0) {
                    xdg_toplevel_set_title(w.toplevel, line.c_str() + 6);
                    wl_surface_commit(w.surface);
                } else if (line == "quit") {
                    // The remaining lines of the same chunk are still handled. With "quit\ntitle
                    // x\n", the title becomes x before the loop exits.
                    quit = true;
                }
            }
            if (quit)
                break;
        }
    }
    // Role objects are destroyed before the surface they belong to. The roundtrip makes sure the
    // compositor has seen the destruction before the connection drops.
    xdg_toplevel_destroy(w.toplevel);
    xdg_surface_destroy(w.xdgSurface);
    wl_surface_destroy(w.surface);
    wl_display_roundtrip(display);
    wl_display_disconnect(display);
    return 0;
}
