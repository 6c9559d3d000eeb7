/*
 * Composites per-output pixman images into one x8r8g8b8 desktop picture and encodes it as a PNG.
 * compose_canvas sizes the picture with picture_rect, then hands each piece to draw_piece.
 * draw_piece builds a single affine map from picture pixels back to the piece's source pixels and
 * lets pixman sample through it. bounding_rect gives an area that covers every piece.
 * draw_green_frame marks a rectangle on a finished picture, and canvas_to_png turns its rows into
 * RGB for PngBandEncoder.
 */
#include "desktop_canvas.h"

#include "png_band_encoder.h"

#include <algorithm>
#include <climits>
#include <cmath>

namespace {

// Row-major affine map: x' = a*x + b*y + c, y' = d*x + e*y + f.
struct Affine {
    // The defaults form the identity map, which upright_to_buffer also returns for transform 0.
    double a = 1, b = 0, c = 0, d = 0, e = 1, f = 0;
};

// first, then second.
Affine then(const Affine &first, const Affine &second)
{
    // This is the matrix product second × first with an implied bottom row (0, 0, 1). Example:
    // translate(-10, 0) then scale(2, 1) gives a = 2 and c = -20, so x = 15 maps to 10.
    Affine r;
    r.a = second.a * first.a + second.b * first.d;
    r.b = second.a * first.b + second.b * first.e;
    r.c = second.a * first.c + second.b * first.f + second.c;
    r.d = second.d * first.a + second.e * first.d;
    r.e = second.d * first.b + second.e * first.e;
    r.f = second.d * first.c + second.e * first.f + second.f;
    return r;
}

Affine translate(double x, double y)
{
    return Affine{1, 0, x, 0, 1, y};
}

Affine scale(double sx, double sy)
{
    return Affine{sx, 0, 0, 0, sy, 0};
}

// From upright coordinates (w x h, as the desktop shows the output) to the buffer's own
// coordinates, for each wl_output transform: the buffer holds the upright picture turned by it.
Affine upright_to_buffer(int32_t transform, double w, double h)
{
    // Only the three transform bits count. Each case maps an upright point (u, v) into the buffer.
    // Example for case 1: x' = 0·u + 1·v + 0 = v and y' = -u + w.
    switch (transform & 7) {
    case 1: return Affine{0, 1, 0, -1, 0, w};    // 90: (v, w - u)
    case 2: return Affine{-1, 0, w, 0, -1, h};   // 180
    case 3: return Affine{0, -1, h, 1, 0, 0};    // 270: (h - v, u)
    case 4: return Affine{-1, 0, w, 0, 1, 0};    // flipped
    case 5: return Affine{0, 1, 0, 1, 0, 0};     // flipped 90: (v, u)
    case 6: return Affine{1, 0, 0, 0, -1, h};    // flipped 180
    case 7: return Affine{0, -1, h, -1, 0, w};   // flipped 270: (h - v, w - u)
    default: return Affine{};
    }
}

bool is_exact(double value)
{
    // The tolerance absorbs floating-point error built up by chaining several maps.
    return std::fabs(value - std::round(value)) < 1e-9;
}

void draw_piece(pixman_image_t *canvas, const CanvasPiece &piece, const LogicalRect &area, double canvas_scale)
{
    // dest is the piece's rectangle in picture pixels. Pieces that round to nothing, or that have
    // an empty source, draw nothing.
    const LogicalRect dest = picture_rect(piece.place, area, canvas_scale);
    if (dest.width <= 0 || dest.height <= 0 || piece.source_width <= 0 || piece.source_height <= 0)
        return;
    // Odd transforms (90, 270, flipped 90, flipped 270) swap the axes. Example: a 1080×1920 buffer
    // with transform 1 shows as 1920×1080 upright.
    const bool turned = piece.transform & 1;
    const double upright_w = turned ? piece.source_height : piece.source_width;
    const double upright_h = turned ? piece.source_width : piece.source_height;
    // sx and sy are source pixels per picture pixel. Example: a 3840-wide upright source drawn
    // 1920 pixels wide gives sx = 2.
    const double sx = upright_w / dest.width;
    const double sy = upright_h / dest.height;

    // Picture pixel -> piece-local -> upright source -> buffer -> y-inverted -> source region.
    Affine map = translate(-dest.x, -dest.y);
    map = then(map, scale(sx, sy));
    map = then(map, upright_to_buffer(piece.transform, upright_w, upright_h));
    // The flip applies within the source region's height, after the transform is undone and before
    // the region offset is added.
    if (piece.y_invert)
        map = then(map, Affine{1, 0, 0, 0, -1, double(piece.source_height)});
    map = then(map, translate(piece.source_x, piece.source_y));

    pixman_f_transform ftransform{};
    ftransform.m[0][0] = map.a;
    ftransform.m[0][1] = map.b;
    ftransform.m[0][2] = map.c;
    ftransform.m[1][0] = map.d;
    ftransform.m[1][1] = map.e;
    ftransform.m[1][2] = map.f;
    ftransform.m[2][2] = 1;
    pixman_transform transform;
    // pixman maps destination coordinates to source coordinates, so the chain runs from the
    // picture to the source. It is converted to pixman's fixed-point form here.
    pixman_transform_from_pixman_f_transform(&transform, &ftransform);
    pixman_image_set_transform(piece.source, &transform);
    // Whole-pixel maps copy pixels exactly; resampled pieces are filtered.
    const bool one_to_one = std::fabs(sx - 1) < 1e-9 && std::fabs(sy - 1) < 1e-9 && is_exact(map.c) && is_exact(map.f);
    pixman_image_set_filter(piece.source, one_to_one ? PIXMAN_FILTER_NEAREST : PIXMAN_FILTER_BILINEAR, nullptr, 0);
    // Bilinear samples that fall just outside the source image take its edge pixels.
    pixman_image_set_repeat(piece.source, PIXMAN_REPEAT_PAD);
    // Passing dest.x and dest.y as the source origin makes the first translate of the map turn
    // picture pixels into piece-local ones. SRC replaces the canvas pixels inside dest.
    pixman_image_composite32(PIXMAN_OP_SRC, piece.source, nullptr, canvas, dest.x, dest.y, 0, 0, dest.x, dest.y,
                             dest.width, dest.height);
    // Cleared so the source image does not keep this piece's map afterwards.
    pixman_image_set_transform(piece.source, nullptr);
}

} // namespace

LogicalRect bounding_rect(const std::vector<CanvasPiece> &pieces)
{
    // No pieces gives an all-zero rectangle.
    if (pieces.empty())
        return {};
    // 64-bit bounds keep x + width from overflowing for places near the int32 limits.
    int64_t left = INT32_MAX, top = INT32_MAX, right = INT32_MIN, bottom = INT32_MIN;
    for (const CanvasPiece &piece : pieces) {
        left = std::min<int64_t>(left, piece.place.x);
        top = std::min<int64_t>(top, piece.place.y);
        right = std::max<int64_t>(right, int64_t(piece.place.x) + piece.place.width);
        bottom = std::max<int64_t>(bottom, int64_t(piece.place.y) + piece.place.height);
    }
    return LogicalRect{int32_t(left), int32_t(top), int32_t(right - left), int32_t(bottom - top)};
}

LogicalRect picture_rect(const LogicalRect &place, const LogicalRect &area, double scale)
{
    // Edges are rounded, not sizes, so neighbouring places meet without gaps. Example: at scale
    // 1.5, a place at x = 1 of width 1 gives x0 = 2 and x1 = 3. The next place, at x = 2, starts
    // at 3.
    const auto at = [scale](int64_t value) { return int32_t(std::lround(double(value) * scale)); };
    const int32_t x0 = at(int64_t(place.x) - area.x);
    const int32_t y0 = at(int64_t(place.y) - area.y);
    const int32_t x1 = at(int64_t(place.x) + place.width - area.x);
    const int32_t y1 = at(int64_t(place.y) + place.height - area.y);
    return LogicalRect{x0, y0, x1 - x0, y1 - y0};
}

PixmanImagePtr compose_canvas(const std::vector<CanvasPiece> &pieces, const LogicalRect &area, double scale)
{
    // The area measured against itself gives the picture size. Example: a 3840×1080 area at scale
    // 0.5 gives 1920×540. A side above 32767 returns null, the same as running out of memory.
    const LogicalRect size = picture_rect(area, area, scale);
    if (size.width <= 0 || size.height <= 0 || size.width > 32767 || size.height > 32767)
        return nullptr;
    // With no bits passed in, pixman allocates zeroed pixels, which is where the black background
    // comes from.
    PixmanImagePtr canvas(pixman_image_create_bits(PIXMAN_x8r8g8b8, size.width, size.height, nullptr, 0));
    if (!canvas)
        return nullptr;
    for (const CanvasPiece &piece : pieces)
        draw_piece(canvas.get(), piece, area, scale);
    return canvas;
}

void draw_green_frame(pixman_image_t *canvas, const LogicalRect &rect, int thickness)
{
    const int width = pixman_image_get_width(canvas);
    const int height = pixman_image_get_height(canvas);
    // The frame is clipped to the canvas before any band is built.
    const int left = std::max(0, rect.x);
    const int top = std::max(0, rect.y);
    const int right = std::min(width, rect.x + rect.width);
    const int bottom = std::min(height, rect.y + rect.height);
    if (right <= left || bottom <= top)
        return;
    const pixman_color_t green{0, 0xffff, 0, 0xffff};
    // The bands are capped at the rectangle's size. Example: thickness 4 on a 3-pixel-wide
    // rectangle gives band_w = 3.
    const int band_w = std::min(thickness, right - left);
    const int band_h = std::min(thickness, bottom - top);
    // These are the top, bottom, left and right bands. The corners are filled twice, which SRC
    // makes harmless.
    const pixman_rectangle16_t bands[4] = {
        {int16_t(left), int16_t(top), uint16_t(right - left), uint16_t(band_h)},
        {int16_t(left), int16_t(bottom - band_h), uint16_t(right - left), uint16_t(band_h)},
        {int16_t(left), int16_t(top), uint16_t(band_w), uint16_t(bottom - top)},
        {int16_t(right - band_w), int16_t(top), uint16_t(band_w), uint16_t(bottom - top)},
    };
    pixman_image_fill_rectangles(PIXMAN_OP_SRC, canvas, &green, 4, bands);
}

// The same parallel band encoder the X11 captures use.
bool canvas_to_png(pixman_image_t *canvas, std::vector<uint8_t> &png_bytes)
{
    // Cleared first, so a failure in begin or in encoding leaves it empty.
    png_bytes.clear();
    const int width = pixman_image_get_width(canvas);
    const int height = pixman_image_get_height(canvas);
    const auto *pixels = reinterpret_cast<const uint8_t *>(pixman_image_get_data(canvas));
    const int stride = pixman_image_get_stride(canvas);
    PngBandEncoder encoder;
    if (!encoder.begin(width, height))
        return false;
    const bool rows = encoder.add_rgb_rows(height, [&](int y, uint8_t *out) {
        // The stride is in bytes, so the row start is computed on the byte pointer before it is
        // viewed as 32-bit pixels.
        const auto *in = reinterpret_cast<const uint32_t *>(pixels + size_t(y) * stride);
        for (int x = 0; x < width; ++x, out += 3) {
            // Takes red, green and blue from bits 16–23, 8–15 and 0–7 of each x8r8g8b8 value; the
            // unused top byte is dropped.
            out[0] = uint8_t(in[x] >> 16);
            out[1] = uint8_t(in[x] >> 8);
            out[2] = uint8_t(in[x]);
        }
    });
    if (!rows || !encoder.finish())
        return false;
    try {
        // Copies the PNG out of the encoder's block before the encoder goes out of scope.
        png_bytes.assign(encoder.png().data, encoder.png().data + encoder.png().size);
    } catch (...) {
        return false;
    }
    return true;
}
