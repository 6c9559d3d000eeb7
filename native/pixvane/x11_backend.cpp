// The X11 capture backend: one display connection, the RandR monitor layout taken at start,
// root-window images, the green frame around the monitor under the pointer, PNG records.
#include "backends.h"
#include "ximage_png.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/Xrandr.h>

#include <algorithm>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <vector>

namespace {

struct MonitorInfo {
    int32_t x;
    int32_t y;
    int32_t width;
    int32_t height;
};

Display *display = nullptr;
std::vector<MonitorInfo> monitors;
PngWorkspace workspace;

constexpr int kFrameThickness = 6;

// Lines go out at once so they keep their order with the host program's own output.
void say(const char *format, ...) __attribute__((format(printf, 1, 2)));
void say(const char *format, ...)
{
    va_list args;
    va_start(args, format);
    std::vprintf(format, args);
    va_end(args);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

int x_error_handler(Display *dpy, XErrorEvent *event)
{
    char text[256] = {0};
    XGetErrorText(dpy, event->error_code, text, sizeof text - 1);
    say("X Error: %s (code %d)", text, int(event->error_code));
    return 0;
}

void read_monitors()
{
    monitors.clear();
    Window root = DefaultRootWindow(display);
    int eventBase = 0;
    int errorBase = 0;
    int major = 0;
    int minor = 0;
    // Screen resources and CRTC information need RandR 1.2.
    if (XRRQueryExtension(display, &eventBase, &errorBase) && XRRQueryVersion(display, &major, &minor)
        && (major > 1 || (major == 1 && minor >= 2))) {
        if (XRRScreenResources *resources = XRRGetScreenResources(display, root)) {
            for (int i = 0; i < resources->ncrtc; ++i) {
                XRRCrtcInfo *crtc = XRRGetCrtcInfo(display, resources, resources->crtcs[i]);
                if (!crtc)
                    continue;
                if (crtc->noutput > 0 && crtc->width > 0 && crtc->height > 0)
                    monitors.push_back({crtc->x, crtc->y, int32_t(crtc->width), int32_t(crtc->height)});
                XRRFreeCrtcInfo(crtc);
            }
            XRRFreeScreenResources(resources);
        }
    }
    if (monitors.empty()) {
        const int screen = DefaultScreen(display);
        monitors.push_back({0, 0, DisplayWidth(display, screen), DisplayHeight(display, screen)});
    }
}

int get_active_monitor_index()
{
    if (!display || monitors.empty())
        return -1;
    Window rootReturn = 0;
    Window child = 0;
    int rootX = 0;
    int rootY = 0;
    int winX = 0;
    int winY = 0;
    unsigned int mask = 0;
    if (!XQueryPointer(display, DefaultRootWindow(display), &rootReturn, &child, &rootX, &rootY, &winX, &winY,
                       &mask))
        return -1;
    for (size_t i = 0; i < monitors.size(); ++i) {
        const MonitorInfo &m = monitors[i];
        if (m.x <= rootX && rootX < m.x + m.width && m.y <= rootY && rootY < m.y + m.height)
            return int(i);
    }
    return -1;
}

enum class CaptureOutcome { Done, ImageFailed, EncodeFailed };

// Takes the root-window rectangle and encodes it to PNG in one pass. The rectangle is requested
// in strips of at most 64 KiB (see strip_rows_for_width), each strip framed where `frame` says
// (screen coordinates) and streamed into the encoder, then destroyed. The lines printed are
// those of one image request for the whole rectangle.
CaptureOutcome capture_region_standard(int x, int y, int width, int height, const MonitorInfo *frame,
                                       PngStream &stream)
{
    say("Standard capture: x=%d, y=%d, w=%d, h=%d", x, y, width, height);
    XSetErrorHandler(x_error_handler);
    if (width <= 0 || height <= 0) {
        say("XGetImage failed");
        return CaptureOutcome::ImageFailed;
    }
    if (!png_stream_begin(stream, workspace, width, height, png_capture_settings()))
        return CaptureOutcome::EncodeFailed;
    const int stripRows = strip_rows_for_width(width);
    for (int top = 0; top < height; top += stripRows) {
        const int rows = std::min(stripRows, height - top);
        XImage *strip = XGetImage(display, DefaultRootWindow(display), x, y + top, unsigned(width), unsigned(rows),
                                  AllPlanes, ZPixmap);
        if (!strip) {
            png_stream_abort(stream);
            say("XGetImage failed");
            return CaptureOutcome::ImageFailed;
        }
        if (frame)
            draw_highlight_border_rows(strip, frame->x, frame->y, frame->width, frame->height, x, y,
                                       kFrameThickness, width, height, top);
        const bool written = png_stream_write_rows(stream, strip);
        XDestroyImage(strip);
        if (!written)
            return CaptureOutcome::EncodeFailed;
    }
    say("XGetImage successful: %dx%d", width, height);
    return CaptureOutcome::Done; // the caller finishes the stream
}

// The record copies the PNG out of the reused workspace.
ScreenshotResult *finish_capture(PngStream &stream, int32_t width, int32_t height)
{
    if (!png_stream_finish(stream) || workspace.png.size > UINT32_MAX)
        return nullptr;
    return make_image_result(workspace.png.data, uint32_t(workspace.png.size), width, height);
}

} // namespace

bool x11_backend_init()
{
    if (display)
        return true;
    display = XOpenDisplay(nullptr);
    if (!display)
        return false;
    say("XShm disabled, using standard XGetImage");
    try {
        read_monitors();
    } catch (...) {
        // Out of memory for the list: start closed rather than with half a layout.
        x11_backend_cleanup();
        return false;
    }
    return true;
}

void x11_backend_cleanup()
{
    if (display) {
        XCloseDisplay(display);
        display = nullptr;
    }
    monitors.clear();
    monitors.shrink_to_fit();
    png_workspace_release(workspace);
}

ScreenshotResult *x11_backend_capture_all_monitors()
{
    if (!display)
        return nullptr;
    int left = monitors.front().x;
    int top = monitors.front().y;
    int right = 0;
    int bottom = 0;
    for (const MonitorInfo &m : monitors) {
        left = std::min(left, m.x);
        top = std::min(top, m.y);
        right = std::max(right, m.x + m.width);
        bottom = std::max(bottom, m.y + m.height);
    }
    const int width = right - left;
    const int height = bottom - top;
    say("Capturing area: x=%d, y=%d, width=%d, height=%d", left, top, width, height);
    const int active = get_active_monitor_index();
    const bool framed = active >= 0 && active < int(monitors.size());
    PngStream stream;
    const CaptureOutcome outcome = capture_region_standard(left, top, width, height,
                                                           framed ? &monitors[size_t(active)] : nullptr, stream);
    if (outcome == CaptureOutcome::ImageFailed)
        say("Failed to capture XImage");
    if (outcome != CaptureOutcome::Done)
        return nullptr;
    if (framed)
        say("Highlighted active monitor %d", active);
    return finish_capture(stream, width, height);
}

ScreenshotResult *x11_backend_capture_monitor(int32_t index)
{
    if (!display || index < 0 || size_t(index) >= monitors.size())
        return nullptr;
    const MonitorInfo m = monitors[size_t(index)];
    const bool framed = index == get_active_monitor_index();
    PngStream stream;
    if (capture_region_standard(m.x, m.y, m.width, m.height, framed ? &m : nullptr, stream) != CaptureOutcome::Done)
        return nullptr;
    if (framed)
        say("Highlighted monitor %d (active)", index);
    return finish_capture(stream, m.width, m.height);
}

int32_t x11_backend_get_monitor_count()
{
    return int32_t(monitors.size());
}

int32_t x11_backend_get_active_monitor_index()
{
    return get_active_monitor_index();
}
