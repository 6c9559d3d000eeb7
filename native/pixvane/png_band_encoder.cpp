#include "png_band_encoder.h"

#include <png.h>
#include <sched.h>
#include <zlib.h>

#include <algorithm>
#include <climits>
#include <csetjmp>
#include <cstring>
#include <thread>

namespace {

// Bands shorter than this cost more in thread start and lost context than they save.
constexpr int kMinBandRows = 16;
// Largest IDAT chunk written; keeps every chunk far below PNG's 2^31 limit.
constexpr size_t kIdatChunkBytes = 1 << 20;
// The filter of every row after the first: each byte minus the one above it. On screen content
// it compresses within a few per cent of libpng's adaptive choice at a fraction of its cost.
constexpr uint8_t kFilterUp = 2;
constexpr uint8_t kFilterNone = 0;

struct Piece {
    const uint8_t *data;
    size_t size;
};

// Writes the pieces, in order, as one run of IDAT chunks.
void write_idat(png_structp png, const std::vector<Piece> &pieces)
{
    size_t total = 0;
    for (const Piece &p : pieces)
        total += p.size;
    size_t piece = 0;
    size_t offset = 0;
    while (total > 0) {
        const size_t chunk = std::min(total, kIdatChunkBytes);
        png_write_chunk_start(png, reinterpret_cast<png_const_bytep>("IDAT"), png_uint_32(chunk));
        for (size_t left = chunk; left > 0;) {
            const size_t n = std::min(left, pieces[piece].size - offset);
            png_write_chunk_data(png, pieces[piece].data + offset, n);
            left -= n;
            offset += n;
            if (offset == pieces[piece].size) {
                ++piece;
                offset = 0;
            }
        }
        png_write_chunk_end(png);
        total -= chunk;
    }
}

} // namespace

int usable_cores()
{
    cpu_set_t set;
    if (sched_getaffinity(0, sizeof set, &set) == 0)
        return std::max(1, CPU_COUNT(&set));
    return int(std::max(1u, std::thread::hardware_concurrency()));
}

// One horizontal band: its rows, its own deflate stream and output, reused from image to image.
struct PngBandEncoder::Band {
    int first_row = 0;
    int rows = 0;
    bool last = false;
    bool ok = false;
    z_stream stream{};
    bool stream_ready = false;
    ByteBlock line;  // one filtered row: filter byte + 3 * width bytes
    ByteBlock out;   // raw deflate data
    uLong adler = 1; // Adler-32 of the filtered rows
    size_t raw_bytes = 0;
    std::thread worker;

    ~Band()
    {
        if (worker.joinable())
            worker.join();
        if (stream_ready)
            deflateEnd(&stream);
        byte_block_release(line);
        byte_block_release(out);
    }

    // Runs deflate over the input until it is consumed (and, for a flush, fully written out),
    // growing the output as needed.
    bool deflate_all(const uint8_t *data, size_t size, int flush)
    {
        stream.next_in = const_cast<Bytef *>(data);
        stream.avail_in = uInt(size);
        for (;;) {
            if (out.capacity - out.size < 64 && !byte_block_reserve(out, out.capacity * 2))
                return false;
            const size_t room = std::min<size_t>(out.capacity - out.size, UINT_MAX);
            stream.next_out = out.data + out.size;
            stream.avail_out = uInt(room);
            const int rc = deflate(&stream, flush);
            out.size += room - stream.avail_out;
            if (rc == Z_STREAM_ERROR)
                return false;
            if (flush == Z_FINISH) {
                if (rc == Z_STREAM_END)
                    return true;
            } else if (stream.avail_in == 0 && stream.avail_out != 0) {
                return true;
            }
        }
    }

    // Filters and compresses the band's rows of the RGB image; the row above the band is read
    // for the filter of its first row.
    bool compress(const uint8_t *rgb, int width)
    {
        const size_t stride = size_t(width) * 3;
        const size_t line_bytes = stride + 1;
        if (!stream_ready) {
            if (deflateInit2(&stream, 1, Z_DEFLATED, -MAX_WBITS, 8, Z_FILTERED) != Z_OK)
                return false;
            stream_ready = true;
        } else if (deflateReset(&stream) != Z_OK) {
            return false;
        }
        raw_bytes = line_bytes * size_t(rows);
        if (!byte_block_reserve(line, line_bytes) || !byte_block_reserve(out, deflateBound(&stream, raw_bytes) + 64))
            return false;
        out.size = 0;
        adler = adler32(0, nullptr, 0);
        uint8_t *__restrict filtered = line.data;
        for (int y = first_row; y < first_row + rows; ++y) {
            const uint8_t *__restrict row = rgb + size_t(y) * stride;
            if (y == 0) {
                filtered[0] = kFilterNone;
                std::memcpy(filtered + 1, row, stride);
            } else {
                const uint8_t *__restrict above = row - stride;
                filtered[0] = kFilterUp;
                for (size_t i = 0; i < stride; ++i)
                    filtered[1 + i] = uint8_t(row[i] - above[i]);
            }
            adler = adler32_z(adler, filtered, line_bytes);
            if (!deflate_all(filtered, line_bytes, Z_NO_FLUSH))
                return false;
        }
        // A full flush ends the band on a byte boundary with no reference into it, so the next
        // band's stream can follow it directly.
        return deflate_all(nullptr, 0, last ? Z_FINISH : Z_FULL_FLUSH);
    }
};

PngBandEncoder::PngBandEncoder(int threads) : m_threads(std::max(1, threads)) {}

PngBandEncoder::~PngBandEncoder()
{
    release();
}

bool PngBandEncoder::begin(int width, int height)
{
    abort();
    if (width <= 0 || height <= 0 || width > INT_MAX / 3 || size_t(height) > SIZE_MAX / (size_t(width) * 3 + 1))
        return false;
    if (!byte_block_reserve(m_rgb, size_t(width) * 3 * size_t(height)))
        return false;
    m_width = width;
    m_height = height;
    m_rows_in = 0;
    m_next_band = 0;
    m_band_count = size_t(std::max(1, std::min(m_threads, height / kMinBandRows)));
    try {
        while (m_bands.size() < m_band_count)
            m_bands.push_back(std::make_unique<Band>());
    } catch (...) {
        return false;
    }
    const int base = height / int(m_band_count);
    const int extra = height % int(m_band_count);
    int first = 0;
    for (size_t i = 0; i < m_band_count; ++i) {
        Band &band = *m_bands[i];
        band.first_row = first;
        band.rows = base + (int(i) < extra ? 1 : 0);
        band.last = i + 1 == m_band_count;
        band.ok = false;
        first += band.rows;
    }
    m_active = true;
    return true;
}

bool PngBandEncoder::add_rows(XImage *image)
{
    if (!image || image->width != m_width) {
        abort();
        return false;
    }
    const PixelPath path = pixel_path_for(image);
    return add_rgb_rows(image->height, [image, path](int y, uint8_t *rgb) { ximage_row_to_rgb(image, path, y, rgb); });
}

bool PngBandEncoder::add_rgb_rows(int count, const std::function<void(int y, uint8_t *rgb)> &fill)
{
    if (!m_active || count < 0 || count > m_height - m_rows_in) {
        abort();
        return false;
    }
    const size_t stride = size_t(m_width) * 3;
    for (int y = 0; y < count; ++y)
        fill(y, m_rgb.data + size_t(m_rows_in + y) * stride);
    m_rows_in += count;
    while (m_next_band < m_band_count) {
        const Band &band = *m_bands[m_next_band];
        if (band.first_row + band.rows > m_rows_in)
            break;
        start_band(m_next_band++);
    }
    return true;
}

void PngBandEncoder::start_band(size_t index)
{
    Band &band = *m_bands[index];
    const uint8_t *rgb = m_rgb.data;
    const int width = m_width;
    if (m_threads > 1) {
        try {
            band.worker = std::thread([&band, rgb, width] { band.ok = band.compress(rgb, width); });
            return;
        } catch (...) {
            // No thread to be had: this band is done here instead.
        }
    }
    band.ok = band.compress(rgb, width);
}

void PngBandEncoder::wait_for_bands()
{
    for (std::unique_ptr<Band> &band : m_bands)
        if (band->worker.joinable())
            band->worker.join();
}

bool PngBandEncoder::finish()
{
    if (!m_active)
        return false;
    wait_for_bands();
    m_active = false;
    if (m_rows_in != m_height)
        return false;
    for (size_t i = 0; i < m_band_count; ++i)
        if (!m_bands[i]->ok)
            return false;
    if (write_png())
        return true;
    m_png.size = 0;
    return false;
}

void PngBandEncoder::abort()
{
    wait_for_bands();
    m_active = false;
}

void PngBandEncoder::release()
{
    abort();
    m_bands.clear();
    byte_block_release(m_rgb);
    byte_block_release(m_png);
}

// Signature and header through libpng, then the joined band streams as IDAT, then the end.
// libpng comes back to the recovery point through longjmp on an error, so nothing with a
// destructor is made after it.
bool PngBandEncoder::write_png()
{
    m_png.size = 0;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    if (!png)
        return false;
    png_infop info = png_create_info_struct(png);
    if (!info) {
        png_destroy_write_struct(&png, nullptr);
        return false;
    }
    // The pieces are built before the recovery point, so no C++ object is skipped by a longjmp.
    std::vector<Piece> pieces;
    uLong adler = m_bands[0]->adler;
    for (size_t i = 1; i < m_band_count; ++i)
        adler = adler32_combine(adler, m_bands[i]->adler, z_off_t(m_bands[i]->raw_bytes));
    // zlib header: deflate with a 32 KiB window, fastest level; the check bits make it a multiple of 31.
    static const uint8_t header[2] = {0x78, 0x01};
    const uint8_t trailer[4] = {uint8_t(adler >> 24), uint8_t(adler >> 16), uint8_t(adler >> 8), uint8_t(adler)};
    try {
        pieces.reserve(m_band_count + 2);
        pieces.push_back({header, sizeof header});
        for (size_t i = 0; i < m_band_count; ++i)
            pieces.push_back({m_bands[i]->out.data, m_bands[i]->out.size});
        pieces.push_back({trailer, sizeof trailer});
    } catch (...) {
        png_destroy_write_struct(&png, &info);
        return false;
    }
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return false;
    }
    png_set_write_fn(png, &m_png, png_write_to_block, nullptr);
    png_set_IHDR(png, info, png_uint_32(m_width), png_uint_32(m_height), 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    write_idat(png, pieces);
    png_write_chunk(png, reinterpret_cast<png_const_bytep>("IEND"), nullptr, 0);
    png_destroy_write_struct(&png, &info);
    return true;
}
