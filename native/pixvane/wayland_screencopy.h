// Copies of whole outputs through wlroots' screencopy protocol, into shared-memory buffers in
// whatever format the compositor offers.
#pragma once

#include "pixman_resources.h"
#include "wayland_display.h"

#include <memory>
#include <vector>

// One output's pixels as the compositor copied them: the buffer in the output's hardware
// orientation, upside down when y_invert is set.
struct OutputFrame {
    void *memory = nullptr;
    PixmanImagePtr image;  // wraps `memory`, so it goes first
    size_t size = 0;
    bool y_invert = false;

    OutputFrame() = default;
    ~OutputFrame();
    OutputFrame(const OutputFrame &) = delete;
    OutputFrame &operator=(const OutputFrame &) = delete;
};

// The pixman format of a wl_shm format code, or 0 when pixman cannot read it.
pixman_format_code_t pixman_format_for_shm(uint32_t shm_format);

// Captures the listed outputs at once. One frame per output in the same order; empty when any
// of them could not be copied (the reason is printed).
std::vector<std::unique_ptr<OutputFrame>> screencopy_outputs(WaylandDisplay &display,
                                                             const std::vector<WaylandOutput *> &outputs);
