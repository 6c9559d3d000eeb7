// A growable byte block, reused by an encoder from image to image until it is released, and
// libpng's write function that appends to one.
#pragma once

#include <png.h>

#include <cstddef>
#include <cstdint>

struct ByteBlock {
    uint8_t *data = nullptr;
    size_t size = 0;
    size_t capacity = 0;
};

bool byte_block_reserve(ByteBlock &block, size_t wanted);  // false when memory runs out
void byte_block_release(ByteBlock &block);

// libpng write function: appends to the ByteBlock set as the io pointer. Out of memory goes
// back to the encoder's recovery point through png_error.
void png_write_to_block(png_structp png, png_bytep bytes, size_t length);
