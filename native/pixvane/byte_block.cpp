/*
 * Grows a ByteBlock by doubling from a 64 KiB start and frees it back to an empty block.
 * png_write_to_block uses the same growth to let libpng append encoded bytes, so a reused block
 * only reallocates when an image outgrows it.
 */
#include "byte_block.h"

#include <cstdlib>
#include <cstring>

bool byte_block_reserve(ByteBlock &block, size_t wanted)
{
    if (wanted <= block.capacity)
        return true;
    // Example: an empty block asked for 200000 bytes tries 65536, then 131072, then 262144. The
    // check before each doubling stops before the capacity could wrap around.
    size_t capacity = block.capacity ? block.capacity : 64 * 1024;
    while (capacity < wanted) {
        if (capacity > SIZE_MAX / 2)
            return false;
        capacity *= 2;
    }
    void *grown = std::realloc(block.data, capacity);
    if (!grown)
        return false;
    block.data = static_cast<uint8_t *>(grown);
    block.capacity = capacity;
    return true;
}

void byte_block_release(ByteBlock &block)
{
    std::free(block.data);
    block = ByteBlock{};
}

void png_write_to_block(png_structp png, png_bytep bytes, size_t length)
{
    auto *out = static_cast<ByteBlock *>(png_get_io_ptr(png));
    if (length > SIZE_MAX - out->size || !byte_block_reserve(*out, out->size + length))
        png_error(png, "out of memory for PNG data");
    std::memcpy(out->data + out->size, bytes, length);
    out->size += length;
}
