// Hand-made X images for the encoder tests: any layout Xlib can describe, filled with
// seeded random bytes.
#pragma once

#include <QRandomGenerator>

#include <vector>

#include <X11/Xlib.h>
#include <X11/Xutil.h>

struct TestImage
{
    XImage image{};
    std::vector<char> bytes;

    // masks: red, green, blue; empty for the usual ones of the depth.
    TestImage(int width, int height, int bpp, int depth, int byteOrder, int padBytes, quint32 seed = 1,
              const std::vector<unsigned long> &masks = {})
    {
        image.width = width;
        image.height = height;
        image.xoffset = 0;
        image.format = ZPixmap;
        image.byte_order = byteOrder;
        image.bitmap_unit = 32;
        image.bitmap_bit_order = byteOrder;
        image.bitmap_pad = 32;
        image.depth = depth;
        image.bits_per_pixel = bpp;
        image.bytes_per_line = (width * bpp + 7) / 8 + padBytes;
        image.red_mask = depth >= 24 ? 0xff0000 : 0xf800;
        image.green_mask = depth >= 24 ? 0x00ff00 : 0x07e0;
        image.blue_mask = depth >= 24 ? 0x0000ff : 0x001f;
        if (masks.size() == 3) {
            image.red_mask = masks[0];
            image.green_mask = masks[1];
            image.blue_mask = masks[2];
        }
        bytes.resize(size_t(image.bytes_per_line) * size_t(height));
        QRandomGenerator rng(seed);
        for (char &b : bytes)
            b = char(rng.bounded(256));
        image.data = bytes.data();
        initialised = XInitImage(&image) != 0;
    }
    bool initialised = false;
};

