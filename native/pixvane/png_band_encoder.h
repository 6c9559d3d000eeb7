// PNG encoding that keeps several cores busy: the image arrives top to bottom as X image strips,
// is turned into RGB rows, and every horizontal band whose rows are all in is compressed on a
// worker thread of its own while later strips are still being taken. Each band is an
// independent deflate stream ended by a full flush; joined in order, with one zlib header and the
// combined Adler-32, they form the single zlib stream of the IDAT chunks, so any PNG reader
// decodes the file. With one usable core everything runs on the calling thread.
#pragma once

#include "ximage_png.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

// Cores this process may run on (its CPU affinity), at least 1.
int usable_cores();

class PngBandEncoder
{
public:
    // threads: how many bands may be compressed at once (1 = all on the calling thread).
    explicit PngBandEncoder(int threads = usable_cores());
    ~PngBandEncoder();

    PngBandEncoder(const PngBandEncoder &) = delete;
    PngBandEncoder &operator=(const PngBandEncoder &) = delete;

    // Starts an image; buffers from earlier images are reused. False for an impossible size or
    // when memory runs out.
    bool begin(int width, int height);
    // Takes the next rows (all rows of image, image->width == width) and starts every band that
    // is now complete. False (and the image abandoned) on a wrong strip.
    bool add_rows(XImage *image);
    // Takes the next `count` rows from any source: fill(y, rgb) writes row y (0-based within this
    // call) as 3 * width bytes of RGB. False (and the image abandoned) when they do not fit.
    bool add_rgb_rows(int count, const std::function<void(int y, uint8_t *rgb)> &fill);
    // Waits for the bands and writes the PNG file into png(). False when any step failed.
    bool finish();
    // Abandons the image in progress (waits for running bands).
    void abort();

    const ByteBlock &png() const { return m_png; }
    int band_count() const { return int(m_band_count); }
    // Gives every buffer back; the encoder stays usable.
    void release();

private:
    struct Band;

    void start_band(size_t index);
    void wait_for_bands();
    bool write_png();

    int m_threads;
    int m_width = 0;
    int m_height = 0;
    int m_rows_in = 0;
    size_t m_band_count = 0;
    size_t m_next_band = 0;
    bool m_active = false;
    ByteBlock m_rgb;  // the whole image as RGB rows, 3 * width bytes each
    ByteBlock m_png;
    std::vector<std::unique_ptr<Band>> m_bands;
};
