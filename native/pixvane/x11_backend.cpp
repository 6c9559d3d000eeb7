// The X11 capture backend: root-window images of the monitor layout taken at start, the green
// frame around the monitor under the pointer, PNG records.
#include "x11_backend.h"

#include "backends.h"
#include "say.h"
#include "x_error_trap.h"

#include <algorithm>
#include <new>

namespace {

constexpr int kFrameThickness = 6;

// Captures come minutes apart: the encoder's image-sized buffers (the RGB image, each band's
// deflate state and output, the PNG) go back once the result holds its copy, rather than
// staying resident between captures for the few milliseconds their reuse would save.
class BuffersGiveBack
{
public:
    explicit BuffersGiveBack(PngBandEncoder &encoder) : m_encoder(encoder) {}
    ~BuffersGiveBack() { m_encoder.release(); }
    BuffersGiveBack(const BuffersGiveBack &) = delete;
    BuffersGiveBack &operator=(const BuffersGiveBack &) = delete;

private:
    PngBandEncoder &m_encoder;
};

// The one backend of the process; the library is used from one thread at a time. It is left
// alone at process exit: the X server may be gone by then, and closing a dead connection would
// end the process through Xlib's fatal I/O error handler. Cleanup releases it.
std::unique_ptr<X11Backend> &backend_slot()
{
    static auto *slot = new std::unique_ptr<X11Backend>;
    return *slot;
}

} // namespace

std::unique_ptr<X11Backend> X11Backend::open()
{
    DisplayPtr display(XOpenDisplay(nullptr));
    if (!display)
        return nullptr;
    std::unique_ptr<X11Backend> created(new X11Backend(std::move(display)));
    say("XShm disabled, using standard XGetImage");
    created->read_monitors();
    return created;
}

X11Backend::X11Backend(DisplayPtr display) : m_display(std::move(display)) {}

void X11Backend::read_monitors()
{
    m_monitors.clear();
    Display *display = m_display.get();
    const Window root = DefaultRootWindow(display);
    int eventBase = 0;
    int errorBase = 0;
    int major = 0;
    int minor = 0;
    // Screen resources and CRTC information need RandR 1.2.
    if (XRRQueryExtension(display, &eventBase, &errorBase) && XRRQueryVersion(display, &major, &minor)
        && (major > 1 || (major == 1 && minor >= 2))) {
        if (ScreenResourcesPtr resources{XRRGetScreenResources(display, root)}) {
            for (int i = 0; i < resources->ncrtc; ++i) {
                const CrtcInfoPtr crtc{XRRGetCrtcInfo(display, resources.get(), resources->crtcs[i])};
                if (crtc && crtc->noutput > 0 && crtc->width > 0 && crtc->height > 0)
                    m_monitors.push_back({crtc->x, crtc->y, int32_t(crtc->width), int32_t(crtc->height)});
            }
        }
    }
    if (m_monitors.empty()) {
        const int screen = DefaultScreen(display);
        m_monitors.push_back({0, 0, DisplayWidth(display, screen), DisplayHeight(display, screen)});
    }
}

int32_t X11Backend::active_monitor_index()
{
    if (m_monitors.empty())
        return -1;
    Window rootReturn = 0;
    Window child = 0;
    int rootX = 0;
    int rootY = 0;
    int winX = 0;
    int winY = 0;
    unsigned int mask = 0;
    if (!XQueryPointer(m_display.get(), DefaultRootWindow(m_display.get()), &rootReturn, &child, &rootX, &rootY, &winX,
                       &winY, &mask))
        return -1;
    for (size_t i = 0; i < m_monitors.size(); ++i) {
        const MonitorInfo &m = m_monitors[i];
        if (m.x <= rootX && rootX < m.x + m.width && m.y <= rootY && rootY < m.y + m.height)
            return int32_t(i);
    }
    return -1;
}

// Takes the root-window rectangle and hands it to the encoder. The rectangle is requested in
// strips of at most 1 MiB (see strip_rows_for_width), each framed where `frame` says (screen
// coordinates), turned into RGB rows and destroyed; the encoder compresses finished bands while
// later strips are taken. The lines printed are those of one image request for the whole area.
X11Backend::Outcome X11Backend::capture_region(int x, int y, int width, int height, const MonitorInfo *frame)
{
    say("Standard capture: x=%d, y=%d, w=%d, h=%d", x, y, width, height);
    Display *display = m_display.get();
    const XErrorTrap trap(display);
    if (width <= 0 || height <= 0) {
        say("XGetImage failed");
        return Outcome::ImageFailed;
    }
    if (!m_encoder.begin(width, height))
        return Outcome::EncodeFailed;
    const int stripRows = strip_rows_for_width(width);
    for (int top = 0; top < height; top += stripRows) {
        const int rows = std::min(stripRows, height - top);
        const ImagePtr strip{
            XGetImage(display, DefaultRootWindow(display), x, y + top, unsigned(width), unsigned(rows), AllPlanes, ZPixmap)};
        if (!strip) {
            m_encoder.abort();
            say("XGetImage failed");
            return Outcome::ImageFailed;
        }
        if (frame)
            draw_highlight_border_rows(strip.get(), frame->x, frame->y, frame->width, frame->height, x, y,
                                       kFrameThickness, width, height, top);
        if (!m_encoder.add_rows(strip.get()))
            return Outcome::EncodeFailed;
    }
    say("XGetImage successful: %dx%d", width, height);
    return Outcome::Done; // the caller finishes the PNG
}

ScreenshotResult *X11Backend::finish_capture(int32_t width, int32_t height)
{
    if (!m_encoder.finish() || m_encoder.png().size > UINT32_MAX)
        return nullptr;
    return make_image_result(m_encoder.png().data, uint32_t(m_encoder.png().size), width, height);
}

ScreenshotResult *X11Backend::capture_all_monitors()
{
    const BuffersGiveBack giveBack(m_encoder);
    int left = m_monitors.front().x;
    int top = m_monitors.front().y;
    int right = 0;
    int bottom = 0;
    for (const MonitorInfo &m : m_monitors) {
        left = std::min(left, m.x);
        top = std::min(top, m.y);
        right = std::max(right, m.x + m.width);
        bottom = std::max(bottom, m.y + m.height);
    }
    const int width = right - left;
    const int height = bottom - top;
    say("Capturing area: x=%d, y=%d, width=%d, height=%d", left, top, width, height);
    const int active = active_monitor_index();
    const bool framed = active >= 0 && active < int(m_monitors.size());
    const Outcome outcome = capture_region(left, top, width, height, framed ? &m_monitors[size_t(active)] : nullptr);
    if (outcome == Outcome::ImageFailed)
        say("Failed to capture XImage");
    if (outcome != Outcome::Done)
        return nullptr;
    if (framed)
        say("Highlighted active monitor %d", active);
    return finish_capture(width, height);
}

ScreenshotResult *X11Backend::capture_monitor(int32_t index)
{
    const BuffersGiveBack giveBack(m_encoder);
    if (index < 0 || size_t(index) >= m_monitors.size())
        return nullptr;
    const MonitorInfo m = m_monitors[size_t(index)];
    const bool framed = index == active_monitor_index();
    if (capture_region(m.x, m.y, m.width, m.height, framed ? &m : nullptr) != Outcome::Done)
        return nullptr;
    if (framed)
        say("Highlighted monitor %d (active)", index);
    return finish_capture(m.width, m.height);
}

bool x11_backend_init()
{
    if (backend_slot())
        return true;
    try {
        backend_slot() = X11Backend::open();
    } catch (...) {
        // Out of memory for the layout: start closed rather than with half of it.
        backend_slot().reset();
    }
    return backend_slot() != nullptr;
}

void x11_backend_cleanup()
{
    backend_slot().reset();
}

ScreenshotResult *x11_backend_capture_all_monitors()
{
    return backend_slot() ? backend_slot()->capture_all_monitors() : nullptr;
}

ScreenshotResult *x11_backend_capture_monitor(int32_t index)
{
    return backend_slot() ? backend_slot()->capture_monitor(index) : nullptr;
}

int32_t x11_backend_get_monitor_count()
{
    return backend_slot() ? backend_slot()->monitor_count() : 0;
}

int32_t x11_backend_get_active_monitor_index()
{
    return backend_slot() ? backend_slot()->active_monitor_index() : -1;
}
