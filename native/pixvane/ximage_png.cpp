/*
 * Turns X images into 8-bit RGB PNG bytes kept in a reusable workspace. pixel_path_for picks how
 * an image's pixels are read, ximage_row_to_rgb turns one row into RGB in workspace.row, and the
 * png_stream functions hand those rows to libpng, which writes through png_write_to_block into
 * workspace.png. A stream goes begin, then write_rows for each strip from top to bottom until
 * height rows are in, then finish. Any failure on the way destroys the libpng structures and
 * leaves the stream's pointers null. ximage_to_png runs that sequence for one whole image, and
 * draw_highlight_border_rows paints the green frame into a strip before it is encoded.
 */
#include "ximage_png.h"

#include <X11/Xutil.h>
#include <zlib.h>

#include <algorithm>
#include <climits>
#include <csetjmp>
#include <cstdlib>
#include <cstring>

namespace {

// An LSB-first 32-bit pixel with red in bits 16-23 sits in memory as blue, green, red, unused, so
// red is src[2].
void rows_32_lsb(const uint8_t *src, int width, uint8_t *rgb)
{
    for (int x = 0; x < width; ++x, src += 4, rgb += 3) {
        rgb[0] = src[2];
        rgb[1] = src[1];
        rgb[2] = src[0];
    }
}

// MSB-first reverses that to unused, red, green, blue, so the three colour bytes start at src[1].
void rows_32_msb(const uint8_t *src, int width, uint8_t *rgb)
{
    for (int x = 0; x < width; ++x, src += 4, rgb += 3) {
        rgb[0] = src[1];
        rgb[1] = src[2];
        rgb[2] = src[3];
    }
}

// A 24-bit LSB-first pixel is blue, green, red in memory.
void rows_24_lsb(const uint8_t *src, int width, uint8_t *rgb)
{
    for (int x = 0; x < width; ++x, src += 3, rgb += 3) {
        rgb[0] = src[2];
        rgb[1] = src[1];
        rgb[2] = src[0];
    }
}

} // namespace

void png_workspace_release(PngWorkspace &workspace)
{
    byte_block_release(workspace.png);
    byte_block_release(workspace.row);
}

PngSettings png_capture_settings()
{
    return PngSettings{false, 1, PNG_FILTER_UP, Z_FILTERED};
}

PngSettings png_default_settings()
{
    return PngSettings{true, Z_DEFAULT_COMPRESSION, PNG_ALL_FILTERS, Z_FILTERED};
}

PixelPath pixel_path_for(const XImage *image)
{
    // Xlib's get-pixel keeps the low `depth` bits, so the direct read matches it only when
    // all of bits 0-23 survive that mask.
    if (image->format != ZPixmap || image->depth < 24 || !image->data)
        return PixelPath::GetPixel;
    // The byte offsets below are where red, green and blue sit for these masks only; any other
    // visual takes the general path.
    if (image->red_mask != 0xff0000 || image->green_mask != 0x00ff00 || image->blue_mask != 0x0000ff)
        return PixelPath::GetPixel;
    const bool lsb = image->byte_order == LSBFirst;
    if (image->bits_per_pixel == 32)
        return lsb ? PixelPath::Direct32Lsb : PixelPath::Direct32Msb;
    if (image->bits_per_pixel == 24)
        return lsb ? PixelPath::Direct24Lsb : PixelPath::Direct24Msb;
    return PixelPath::GetPixel;
}

void ximage_row_to_rgb(XImage *image, PixelPath path, int y, uint8_t *rgb)
{
    const int width = image->width;
    // Rows are bytes_per_line apart, which can be more than width times the pixel size when rows
    // are padded.
    const auto *src = reinterpret_cast<const uint8_t *>(image->data) + size_t(y) * size_t(image->bytes_per_line);
    switch (path) {
    case PixelPath::Direct32Lsb:
        rows_32_lsb(src, width, rgb);
        return;
    case PixelPath::Direct32Msb:
        rows_32_msb(src, width, rgb);
        return;
    case PixelPath::Direct24Lsb:
        rows_24_lsb(src, width, rgb);
        return;
    case PixelPath::Direct24Msb:
        // MSB-first 24-bit pixels already lie as red, green, blue, so the row is copied unchanged.
        std::memcpy(rgb, src, size_t(width) * 3);
        return;
    case PixelPath::GetPixel:
        for (int x = 0; x < width; ++x, rgb += 3) {
            const unsigned long pixel = XGetPixel(image, x, y);
            rgb[0] = uint8_t(pixel >> 16);
            rgb[1] = uint8_t(pixel >> 8);
            rgb[2] = uint8_t(pixel);
        }
        return;
    }
}

void draw_highlight_border_rows(XImage *image, int mx, int my, int mw, int mh, int ox, int oy, int t, int full_width,
                                int full_height, int first_row)
{
    // Pure green on the usual 24- and 32-bit true-colour screens.
    constexpr unsigned long kFramePixel = 0x00FF00;
    // The monitor's corner in image coordinates: a monitor at (1920, 0) in an area whose corner is
    // (0, 0) gives x0 = 1920; left, top, right and bottom then clip it to the full image.
    const int x0 = mx - ox;
    const int y0 = my - oy;
    const int left = std::max(0, x0);
    const int top = std::max(0, y0);
    const int right = std::min(full_width, x0 + mw);
    const int bottom = std::min(full_height, y0 + mh);
    // Fills a band given in full-image rows, limited to the rows this image holds.
    const auto fill = [&](int xBegin, int xEnd, int yBegin, int yEnd) {
        // With a strip of rows 100 to 199 (first_row 100), a top bar over rows 0 to 6 becomes
        // yBegin 100 and yEnd 6, so nothing is drawn.
        yBegin = std::max(yBegin, first_row);
        yEnd = std::min(yEnd, first_row + image->height);
        xEnd = std::min(xEnd, image->width);
        for (int y = yBegin; y < yEnd; ++y)
            for (int x = xBegin; x < xEnd; ++x)
                XPutPixel(image, x, y - first_row, kFramePixel);
    };
    // The horizontal bars span the whole frame width and the side bars its whole height, so
    // corners are painted twice; min and max keep bars of a frame thinner than 2t inside it.
    if (right > left) {
        fill(left, right, top, std::min(top + t, bottom));
        fill(left, right, std::max(bottom - t, top), bottom);
    }
    fill(left, std::min(left + t, right), top, bottom);
    fill(std::max(right - t, left), right, top, bottom);
}

void draw_highlight_border_on_ximage(XImage *image, int mx, int my, int mw, int mh, int ox, int oy, int t)
{
    draw_highlight_border_rows(image, mx, my, mw, mh, ox, oy, t, image->width, image->height, 0);
}

int strip_rows_for_width(int width)
{
    constexpr int kReplyBudget = 1024 * 1024;
    // Assumes 4 bytes a pixel: width 1920 gives 1048576 / 7680 = 136 rows, and any width over
    // 262144 still gets 1 row.
    return std::max(1, kReplyBudget / std::max(1, width * 4));
}

// Each function below sets its own libpng recovery point: a libpng error (or out of memory in
// the write callback) comes back there. Only C objects live in these frames.

bool png_stream_begin(PngStream &stream, PngWorkspace &workspace, int width, int height, const PngSettings &settings)
{
    // Reset first, so that every early return leaves null pointers that abort and the later calls
    // treat as closed.
    stream = PngStream{};
    // Keeps width * 3, the RGB row length, within int.
    if (width <= 0 || height <= 0 || width > INT_MAX / 3)
        return false;
    // The write callback appends, so starting at size 0 drops the previous capture's bytes.
    workspace.png.size = 0;
    if (!byte_block_reserve(workspace.row, size_t(width) * 3))
        return false;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    if (!png)
        return false;
    png_infop info = png_create_info_struct(png);
    if (!info) {
        png_destroy_write_struct(&png, nullptr);
        return false;
    }
    stream.png = png;
    stream.info = info;
    stream.workspace = &workspace;
    stream.width = width;
    stream.height = height;
    // Set only once png and info are stored in the stream, so that abort can destroy both.
    if (setjmp(png_jmpbuf(png))) {
        png_stream_abort(stream);
        return false;
    }
    png_set_write_fn(png, &workspace.png, png_write_to_block, nullptr);
    if (!settings.use_defaults) {
        png_set_compression_level(png, settings.zlib_level);
        png_set_compression_strategy(png, settings.zlib_strategy);
        png_set_compression_mem_level(png, settings.zlib_mem_level);
        png_set_filter(png, PNG_FILTER_TYPE_BASE, settings.filters);
        // Larger IDAT chunks: fewer write calls and chunk headers on big screens.
        png_set_compression_buffer_size(png, 256 * 1024);
    }
    png_set_IHDR(png, info, png_uint_32(width), png_uint_32(height), 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    return true;
}

bool png_stream_write_rows(PngStream &stream, XImage *image)
{
    // A strip that is the wrong width or would run past the image height ends the stream, so
    // callers never clean up after a false result.
    if (!stream.png || !image || image->width != stream.width || image->height > stream.height - stream.rows_written) {
        png_stream_abort(stream);
        return false;
    }
    auto png = static_cast<png_structp>(stream.png);
    if (setjmp(png_jmpbuf(png))) {
        png_stream_abort(stream);
        return false;
    }
    const PixelPath path = pixel_path_for(image);
    // The single RGB row is refilled for each image row and handed to libpng before the next one
    // is converted.
    uint8_t *row = stream.workspace->row.data;
    for (int y = 0; y < image->height; ++y) {
        ximage_row_to_rgb(image, path, y, row);
        png_write_row(png, row);
    }
    stream.rows_written += image->height;
    return true;
}

bool png_stream_finish(PngStream &stream)
{
    // Finishing needs exactly height rows; a short image would be a truncated PNG.
    if (!stream.png || stream.rows_written != stream.height) {
        png_stream_abort(stream);
        return false;
    }
    auto png = static_cast<png_structp>(stream.png);
    if (setjmp(png_jmpbuf(png))) {
        png_stream_abort(stream);
        return false;
    }
    png_write_end(png, nullptr);
    png_stream_abort(stream); // releases the structures; the bytes stay in the workspace
    return true;
}

void png_stream_abort(PngStream &stream)
{
    if (stream.png) {
        auto png = static_cast<png_structp>(stream.png);
        auto info = static_cast<png_infop>(stream.info);
        png_destroy_write_struct(&png, info ? &info : nullptr);
    }
    // Clearing both makes a second abort harmless.
    stream.png = nullptr;
    stream.info = nullptr;
}

bool ximage_to_png(XImage *image, PngWorkspace &workspace, const PngSettings &settings)
{
    if (!image)
        return false;
    PngStream stream;
    if (!png_stream_begin(stream, workspace, image->width, image->height, settings))
        return false;
    // write_rows has already aborted the stream when it fails.
    if (!png_stream_write_rows(stream, image))
        return false;
    if (png_stream_finish(stream))
        return true;
    // A failed finish can leave part of a file behind; size 0 marks the workspace as holding none.
    workspace.png.size = 0;
    return false;
}
