// Owner for pixman images: each reference is given back exactly once, whichever way the code
// that holds it ends.
#pragma once

#include <pixman.h>

#include <memory>

struct PixmanImageUnref {
    void operator()(pixman_image_t *image) const { pixman_image_unref(image); }
};

using PixmanImagePtr = std::unique_ptr<pixman_image_t, PixmanImageUnref>;
