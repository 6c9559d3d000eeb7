// The X11 capture backend as one object: it owns the display connection, the monitor layout
// read at start and the encoder, whose buffers it gives back after each capture.
#pragma once

#include "png_band_encoder.h"
#include "pixvane.h"
#include "x_resources.h"

#include <cstdint>
#include <memory>
#include <vector>

struct MonitorInfo {
    int32_t x;
    int32_t y;
    int32_t width;
    int32_t height;
};

class X11Backend
{
public:
    // Opens the default display and reads the monitor layout; null when no display opens.
    static std::unique_ptr<X11Backend> open();

    ScreenshotResult *capture_all_monitors();
    ScreenshotResult *capture_monitor(int32_t index);
    int32_t monitor_count() const { return int32_t(m_monitors.size()); }
    int32_t active_monitor_index();

private:
    enum class Outcome { Done, ImageFailed, EncodeFailed };

    explicit X11Backend(DisplayPtr display);
    void read_monitors();
    Outcome capture_region(int x, int y, int width, int height, const MonitorInfo *frame);
    ScreenshotResult *finish_capture(int32_t width, int32_t height);

    DisplayPtr m_display;
    std::vector<MonitorInfo> m_monitors;
    PngBandEncoder m_encoder;
};
