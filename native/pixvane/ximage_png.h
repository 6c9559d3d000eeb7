// X image to in-memory PNG: reading rows of an X image as RGB and streaming them into libpng.
#pragma once

#include "byte_block.h"

#include <X11/Xlib.h>

#include <cstddef>
#include <cstdint>

// Buffers reused from one capture to the next: the PNG bytes and one RGB row.
struct PngWorkspace {
    ByteBlock png;
    ByteBlock row;
};

void png_workspace_release(PngWorkspace &workspace);

// How the encoder compresses. `use_defaults` leaves every choice to libpng.
struct PngSettings {
    bool use_defaults;
    int zlib_level;
    int filters;        // PNG_FILTER_* bits
    int zlib_strategy;  // Z_* strategy
    int zlib_mem_level = 8;  // 1..9: hash table size
};

PngSettings png_capture_settings();  // what captures use (chosen by measurement)
PngSettings png_default_settings();  // libpng's own defaults, for comparison

// How the pixels of an image are read: directly from its memory for the common true-colour
// layouts (24 or 32 bits per pixel, masks 0xff0000 / 0x00ff00 / 0x0000ff), else through the
// image's get-pixel operation. Both give the same bytes.
enum class PixelPath { Direct32Lsb, Direct32Msb, Direct24Lsb, Direct24Msb, GetPixel };

PixelPath pixel_path_for(const XImage *image);

// Writes row y as width x 3 bytes: red = bits 16-23, green = bits 8-15, blue = bits 0-7 of each
// pixel value (the image's colour masks are not consulted).
void ximage_row_to_rgb(XImage *image, PixelPath path, int y, uint8_t *rgb);

// Sets every pixel of a frame of thickness t inside the monitor rectangle (mx, my, mw, mh),
// given in screen coordinates and moved into the image by subtracting (ox, oy), to 0x00FF00
// through the image's put-pixel operation. Clipped to the image.
void draw_highlight_border_on_ximage(XImage *image, int mx, int my, int mw, int mh, int ox, int oy, int t);

// The same frame as drawn on a full_width x full_height image, for a strip of it that starts at
// row first_row (the strip holds image->height rows of the full image).
void draw_highlight_border_rows(XImage *image, int mx, int my, int mw, int mh, int ox, int oy, int t, int full_width,
                                int full_height, int first_row);

// Rows per root-window image request when a large area is taken in strips of at most 1 MiB.
// With the encoder compressing bands while later strips arrive, the requests' round trips were
// the cost of smaller strips (64 KiB strips: 42 / 103 / 110 ms per 1080p / 4K / three-monitor
// capture; 1 MiB: 33 / 86 / 62 ms on Xorg's dummy driver), and a strip is still small beside the
// whole area.
int strip_rows_for_width(int width);

// A PNG being written strip by strip: begin, write the rows of each image strip top to bottom,
// then finish. Any failure releases the libpng structures; abort releases them early.
struct PngStream {
    void *png = nullptr;   // png_structp
    void *info = nullptr;  // png_infop
    PngWorkspace *workspace = nullptr;
    int width = 0;
    int height = 0;
    int rows_written = 0;
};

bool png_stream_begin(PngStream &stream, PngWorkspace &workspace, int width, int height, const PngSettings &settings);
bool png_stream_write_rows(PngStream &stream, XImage *image);  // all rows of image, image->width == width
bool png_stream_finish(PngStream &stream);                     // true when workspace.png holds the file
void png_stream_abort(PngStream &stream);

// Encodes one whole image as an 8-bit RGB PNG into workspace.png (replacing its contents).
// False on any libpng or memory failure; nothing stays allocated but the reusable workspace.
bool ximage_to_png(XImage *image, PngWorkspace &workspace, const PngSettings &settings);
