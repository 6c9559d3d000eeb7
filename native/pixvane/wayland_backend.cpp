// The Wayland capture backend: wlroots' screencopy where the compositor offers it, KWin's
// ScreenShot2 where KWin lets us, else the desktop portal's Screenshot call. Its start answers
// false when none can capture, so the X11 compatibility server takes over.
#include "backends.h"
#include "desktop_canvas.h"
#include "kwin_active_output.h"
#include "kwin_screenshot.h"
#include "say.h"
#include "portal_screenshot.h"
#include "sway_ipc.h"
#include "wayland_display.h"
#include "wayland_screencopy.h"

#include <algorithm>
#include <memory>
#include <vector>

namespace {

enum class Source { None, Screencopy, KWin, Portal };

constexpr int kFrameThickness = 6;

Source source = Source::None;
// Set when the last desktop picture was refused: the capture then answers with an error record,
// so the program can tell the worker once instead of uploading nothing in silence.
bool refused = false;
const char kRefused[] = "The desktop refused screen capture";
std::unique_ptr<WaylandDisplay> wayland;
// The monitor layout taken at start; the index here is the interface's monitor index.
std::vector<WaylandOutput *> monitors;

// Null, or the error record of a refused picture.
ScreenshotResult *refusal()
{
    return refused ? make_error_result(kRefused) : nullptr;
}

LogicalRect place_of(const WaylandOutput &output)
{
    return LogicalRect{output.x, output.y, output.width, output.height};
}

bool switched_off(const WaylandOutput &output, const std::vector<SwayOutputState> &sway)
{
    for (const SwayOutputState &state : sway)
        if (state.name == output.name)
            return !state.active;
    return false;
}

void take_monitors()
{
    monitors.clear();
    if (!wayland)
        return;
    // sway keeps announcing outputs it has switched off (a closed laptop lid); they show nothing.
    const std::vector<SwayOutputState> sway = sway_outputs();
    for (WaylandOutput *output : wayland->outputs())
        if (!output->removed && output->width > 0 && output->height > 0 && !switched_off(*output, sway))
            monitors.push_back(output);
}

int32_t monitor_count()
{
    // The portal without a Wayland connection sees the desktop as one picture.
    if (source != Source::Screencopy && monitors.empty())
        return 1;
    return int32_t(monitors.size());
}

int32_t monitor_named(const std::string &name)
{
    for (size_t i = 0; i < monitors.size(); ++i)
        if (monitors[i]->name == name)
            return int32_t(i);
    return -1;
}

// The active output as the compositor tells it (KWin: under the pointer or with the active
// window; sway: focused), else the first monitor.
int32_t active_monitor()
{
    if (source == Source::KWin) {
        const int32_t named = monitor_named(kwin_active_output());
        return named >= 0 ? named : 0;
    }
    for (const SwayOutputState &state : sway_outputs())
        if (state.focused && monitor_named(state.name) >= 0)
            return monitor_named(state.name);
    return 0;
}

// Frames `framed` (picture coordinates) when given and encodes.
ScreenshotResult *finish(PixmanImagePtr canvas, const LogicalRect *framed)
{
    if (!canvas)
        return nullptr;
    if (framed)
        draw_green_frame(canvas.get(), *framed, kFrameThickness);
    std::vector<uint8_t> png;
    const bool encoded = canvas_to_png(canvas.get(), png);
    const int32_t width = pixman_image_get_width(canvas.get());
    const int32_t height = pixman_image_get_height(canvas.get());
    canvas.reset(); // the picture's memory goes before the record's is taken
    if (!encoded) {
        say("PNG encoding failed");
        return nullptr;
    }
    return make_image_result(png.data(), uint32_t(png.size()), width, height);
}

int32_t largest_scale(const std::vector<WaylandOutput *> &outputs)
{
    int32_t scale = 1;
    for (const WaylandOutput *output : outputs)
        scale = std::max(scale, output->scale);
    return scale;
}

// Screencopy of the given outputs composed at the largest output scale, so no output loses
// detail; null when any copy fails.
PixmanImagePtr screencopy_canvas(const std::vector<WaylandOutput *> &outputs, LogicalRect &area, double &scale)
{
    const auto frames = screencopy_outputs(*wayland, outputs);
    if (frames.empty())
        return nullptr;
    std::vector<CanvasPiece> pieces;
    for (size_t i = 0; i < outputs.size(); ++i) {
        CanvasPiece piece;
        piece.source = frames[i]->image.get();
        piece.source_width = pixman_image_get_width(piece.source);
        piece.source_height = pixman_image_get_height(piece.source);
        piece.y_invert = frames[i]->y_invert;
        piece.transform = outputs[i]->transform;
        piece.place = place_of(*outputs[i]);
        pieces.push_back(piece);
    }
    area = bounding_rect(pieces);
    scale = largest_scale(outputs);
    return compose_canvas(pieces, area, scale);
}

// The whole desktop in one picture from KWin or the portal, the desktop area it shows, and its
// pixels per logical pixel.
PixmanImagePtr desktop_picture(LogicalRect &area, double &scale)
{
    PixmanImagePtr picture = source == Source::KWin ? kwin_capture_workspace() : portal_take_screenshot(&refused);
    if (!picture)
        return nullptr;
    std::vector<CanvasPiece> places;
    for (const WaylandOutput *output : monitors) {
        CanvasPiece piece;
        piece.place = place_of(*output);
        places.push_back(piece);
    }
    area = places.empty() ? LogicalRect{0, 0, pixman_image_get_width(picture.get()), pixman_image_get_height(picture.get())}
                          : bounding_rect(places);
    scale = double(pixman_image_get_width(picture.get())) / area.width;
    return picture;
}

ScreenshotResult *capture_all_screencopy()
{
    std::vector<WaylandOutput *> live;
    for (WaylandOutput *output : monitors)
        if (!output->removed)
            live.push_back(output);
    if (live.empty()) {
        say("No output to capture");
        return nullptr;
    }
    LogicalRect area;
    double scale = 1;
    PixmanImagePtr canvas = screencopy_canvas(live, area, scale);
    if (!canvas)
        return nullptr;
    say("Capturing area: x=%d, y=%d, width=%d, height=%d", area.x, area.y, area.width, area.height);
    const int32_t active = active_monitor();
    if (active < int32_t(monitors.size()) && !monitors[size_t(active)]->removed) {
        const LogicalRect framed = picture_rect(place_of(*monitors[size_t(active)]), area, scale);
        say("Highlighted active monitor %d", active);
        return finish(std::move(canvas), &framed);
    }
    return finish(std::move(canvas), nullptr);
}

ScreenshotResult *capture_all_desktop_picture()
{
    LogicalRect area;
    double scale = 1;
    PixmanImagePtr picture = desktop_picture(area, scale);
    if (!picture)
        return refusal();
    say("Capturing area: x=%d, y=%d, width=%d, height=%d", area.x, area.y, area.width, area.height);
    const int32_t active = active_monitor();
    const LogicalRect framed = monitors.empty() ? area : picture_rect(place_of(*monitors[size_t(active)]), area, scale);
    say("Highlighted active monitor %d", active);
    return finish(std::move(picture), &framed);
}

PixmanImagePtr monitor_canvas(int32_t index)
{
    if (source == Source::Screencopy) {
        WaylandOutput *output = monitors[size_t(index)];
        if (output->removed) {
            say("Output %s is gone", output->name.c_str());
            return nullptr;
        }
        LogicalRect area;
        double scale = 1;
        return screencopy_canvas({output}, area, scale);
    }
    if (source == Source::KWin && !monitors.empty())
        return kwin_capture_screen(monitors[size_t(index)]->name);
    LogicalRect area;
    double scale = 1;
    PixmanImagePtr picture = desktop_picture(area, scale);
    if (!picture || monitors.empty())
        return picture;
    // Cut the monitor out of the whole desktop, pixel for pixel.
    CanvasPiece piece;
    piece.source = picture.get();
    piece.place = place_of(*monitors[size_t(index)]);
    const LogicalRect cut = picture_rect(piece.place, area, scale);
    piece.source_x = cut.x;
    piece.source_y = cut.y;
    piece.source_width = cut.width;
    piece.source_height = cut.height;
    return compose_canvas({piece}, piece.place, scale);
}

} // namespace

bool wayland_backend_init()
{
    if (source != Source::None)
        return true;
    wayland = WaylandDisplay::connect();
    take_monitors();
    if (wayland && wayland->screencopy() && wayland->shm() && !monitors.empty()) {
        source = Source::Screencopy;
        say("Wayland capture through screencopy: %zu outputs", monitors.size());
        return true;
    }
    if (wayland && !monitors.empty() && kwin_screenshot_available()) {
        source = Source::KWin;
        say("Wayland capture through KWin's screenshot interface: %zu outputs", monitors.size());
        return true;
    }
    if (portal_screenshot_available()) {
        source = Source::Portal;
        say("Wayland capture through the desktop portal");
        return true;
    }
    monitors.clear();
    wayland.reset();
    return false;
}

void wayland_backend_cleanup()
{
    monitors.clear();
    wayland.reset();
    source = Source::None;
}

ScreenshotResult *wayland_backend_capture_all_monitors()
{
    refused = false;
    switch (source) {
    case Source::Screencopy: return capture_all_screencopy();
    case Source::KWin:
    case Source::Portal: return capture_all_desktop_picture();
    default: return nullptr;
    }
}

ScreenshotResult *wayland_backend_capture_monitor(int32_t index)
{
    refused = false;
    if (source == Source::None || index < 0 || index >= monitor_count())
        return nullptr;
    PixmanImagePtr canvas = monitor_canvas(index);
    if (!canvas)
        return refusal();
    if (index == active_monitor()) {
        const LogicalRect whole{0, 0, pixman_image_get_width(canvas.get()), pixman_image_get_height(canvas.get())};
        say("Highlighted monitor %d (active)", index);
        return finish(std::move(canvas), &whole);
    }
    return finish(std::move(canvas), nullptr);
}

int32_t wayland_backend_get_monitor_count()
{
    return source == Source::None ? 0 : monitor_count();
}

int32_t wayland_backend_get_active_monitor_index()
{
    return source == Source::None ? -1 : active_monitor();
}
