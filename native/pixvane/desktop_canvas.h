// Builds one picture of the desktop from per-output images: each piece is placed at its
// logical rectangle times the picture's scale, turned upright and resampled where needed.
#pragma once

#include "pixman_resources.h"

#include <cstdint>
#include <vector>

struct LogicalRect {
    int32_t x = 0, y = 0, width = 0, height = 0;
};

struct CanvasPiece {
    pixman_image_t *source = nullptr;
    // Part of the source that shows this piece, in the source's own pixels (after y_invert and
    // transform are undone it covers `place`).
    int32_t source_x = 0, source_y = 0, source_width = 0, source_height = 0;
    bool y_invert = false;
    int32_t transform = 0;  // wl_output transform of the source buffer
    LogicalRect place;      // where the piece lies on the desktop
};

// The smallest rectangle holding every piece's place.
LogicalRect bounding_rect(const std::vector<CanvasPiece> &pieces);

// The rectangle of `place` in a picture of `area` drawn at `scale` pixels per logical pixel.
LogicalRect picture_rect(const LogicalRect &place, const LogicalRect &area, double scale);

// A new x8r8g8b8 picture of `area` at `scale`; what no piece covers is black. Null when memory
// runs out.
PixmanImagePtr compose_canvas(const std::vector<CanvasPiece> &pieces, const LogicalRect &area, double scale);

// Sets a frame of `thickness` pixels inside `rect` (picture coordinates, clipped) to 0x00FF00.
void draw_green_frame(pixman_image_t *canvas, const LogicalRect &rect, int thickness);

// Encodes an x8r8g8b8 picture as an 8-bit RGB PNG; false on failure.
bool canvas_to_png(pixman_image_t *canvas, std::vector<uint8_t> &png);
