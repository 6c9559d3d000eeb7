/*
 * Captures wl_outputs through wlr screencopy into shared-memory buffers wrapped as pixman images.
 * screencopy_outputs requests one frame per output at once, each tracked by a PendingCopy that
 * serves as its listener state, then dispatches until every copy has finished or failed, or the
 * time limit passes. The buffer events record the first layout pixman can read; once the offer is
 * complete (on the buffer event below version 3, on buffer_done from version 3), start_copy
 * creates a memfd, maps it, wraps it in a pixman image, builds a wl_buffer and asks for the copy.
 * The result is all or nothing: one frame per output, or an empty list.
 */
#include "wayland_screencopy.h"

#include "say.h"

#include <sys/mman.h>
#include <unistd.h>

namespace {

constexpr int kCopyTimeoutMs = 5000;

// Stored in a vector sized once before any listener is added, so each copy's address stays fixed
// while events arrive.
struct PendingCopy {
    WaylandDisplay *display = nullptr;
    ScreencopyFramePtr frame;
    BufferPtr buffer;
    std::unique_ptr<OutputFrame> result;
    uint32_t version = 1;
    // The first announced layout pixman can read.
    bool have_layout = false;
    uint32_t shm_format = 0;
    uint32_t width = 0, height = 0, stride = 0;
    bool finished = false;
    bool failed = false;
};

// Setting `finished` as well lets the wait loop in screencopy_outputs stop counting on this copy.
void fail(PendingCopy &copy)
{
    copy.failed = true;
    copy.finished = true;
}

// Makes the shared-memory buffer for the announced layout and asks for the copy.
void start_copy(PendingCopy &copy)
{
    if (!copy.have_layout) {
        say("Screencopy: the compositor offers no shared-memory format this library can read");
        fail(copy);
        return;
    }
    // Example: 1920 pixels wide in XRGB8888 gives a stride of 7680, and 7680 × 1080 rows is
    // 8294400 bytes.
    const size_t size = size_t(copy.stride) * copy.height;
    // The memfd's fd is passed to the compositor when the pool is created, so the local copy is
    // closed right after.
    const int fd = memfd_create("pixvane-screencopy", MFD_CLOEXEC);
    if (fd < 0 || ftruncate(fd, off_t(size)) != 0) {
        if (fd >= 0)
            close(fd);
        say("Screencopy: no shared memory for a %ux%u buffer", copy.width, copy.height);
        fail(copy);
        return;
    }
    void *memory = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    if (memory == MAP_FAILED) {
        close(fd);
        say("Screencopy: no shared memory for a %ux%u buffer", copy.width, copy.height);
        fail(copy);
        return;
    }
    // OutputFrame owns the mapping; its destructor drops the image before unmapping.
    copy.result = std::make_unique<OutputFrame>();
    copy.result->memory = memory;
    copy.result->size = size;
    copy.result->image.reset(pixman_image_create_bits(pixman_format_for_shm(copy.shm_format), int(copy.width),
                                                      int(copy.height), static_cast<uint32_t *>(memory),
                                                      int(copy.stride)));
    {
        // The pool is destroyed as soon as the buffer exists; a wl_shm buffer stays usable after
        // its pool is destroyed.
        const ShmPoolPtr pool(wl_shm_create_pool(copy.display->shm(), fd, int32_t(size)));
        copy.buffer.reset(wl_shm_pool_create_buffer(pool.get(), 0, int32_t(copy.width), int32_t(copy.height),
                                                    int32_t(copy.stride), copy.shm_format));
    }
    close(fd);
    // On this failure the buffer and the mapping are released by their owners when the PendingCopy
    // and its result go away.
    if (!copy.result->image) {
        fail(copy);
        return;
    }
    zwlr_screencopy_frame_v1_copy(copy.frame.get(), copy.buffer.get());
}

void on_buffer(void *data, zwlr_screencopy_frame_v1 *, uint32_t format, uint32_t width, uint32_t height,
               uint32_t stride)
{
    auto &copy = *static_cast<PendingCopy *>(data);
    // Accepts only a format pixman maps, a non-zero size and a stride that covers one row and is a
    // multiple of 4, as pixman_image_create_bits needs. Example: RGB888 at width 1366 needs 4098
    // bytes, so only a stride padded to at least 4100 passes.
    if (!copy.have_layout && pixman_format_for_shm(format) != 0 && width > 0 && height > 0
        && stride >= width * (PIXMAN_FORMAT_BPP(pixman_format_for_shm(format)) / 8) && stride % 4 == 0) {
        copy.have_layout = true;
        copy.shm_format = format;
        copy.width = width;
        copy.height = height;
        copy.stride = stride;
    }
    // Before version 3 the one buffer event is the whole offer.
    if (copy.version < 3)
        start_copy(copy);
}

void on_flags(void *data, zwlr_screencopy_frame_v1 *, uint32_t flags)
{
    auto &copy = *static_cast<PendingCopy *>(data);
    // Flags can arrive after start_copy failed, when no result exists to record them on.
    if (copy.result)
        copy.result->y_invert = flags & ZWLR_SCREENCOPY_FRAME_V1_FLAGS_Y_INVERT;
}

// The timestamp arguments are ignored; ready means the buffer now holds the picture.
void on_ready(void *data, zwlr_screencopy_frame_v1 *, uint32_t, uint32_t, uint32_t)
{
    static_cast<PendingCopy *>(data)->finished = true;
}

void on_failed(void *data, zwlr_screencopy_frame_v1 *)
{
    fail(*static_cast<PendingCopy *>(data));
}

// Damage and dmabuf offers are ignored; only shared-memory layouts are ever used.
void on_damage(void *, zwlr_screencopy_frame_v1 *, uint32_t, uint32_t, uint32_t, uint32_t) {}

void on_linux_dmabuf(void *, zwlr_screencopy_frame_v1 *, uint32_t, uint32_t, uint32_t) {}

// From version 3 the offer ends here; with no readable layout, start_copy fails the copy.
void on_buffer_done(void *data, zwlr_screencopy_frame_v1 *)
{
    start_copy(*static_cast<PendingCopy *>(data));
}

const zwlr_screencopy_frame_v1_listener frame_listener = {on_buffer, on_flags,        on_ready,      on_failed,
                                                          on_damage, on_linux_dmabuf, on_buffer_done};

} // namespace

// The image points into the mapping, so it must go before munmap.
OutputFrame::~OutputFrame()
{
    image.reset();
    if (memory)
        munmap(memory, size);
}

// Returns 0 for any other format; on_buffer treats 0 as a layout it cannot read.
pixman_format_code_t pixman_format_for_shm(uint32_t shm_format)
{
    // wl_shm formats name the bits of a little-endian word, as pixman's do on this machine.
    switch (shm_format) {
    case WL_SHM_FORMAT_ARGB8888: return PIXMAN_a8r8g8b8;
    case WL_SHM_FORMAT_XRGB8888: return PIXMAN_x8r8g8b8;
    case WL_SHM_FORMAT_ABGR8888: return PIXMAN_a8b8g8r8;
    case WL_SHM_FORMAT_XBGR8888: return PIXMAN_x8b8g8r8;
    case WL_SHM_FORMAT_RGBA8888: return PIXMAN_r8g8b8a8;
    case WL_SHM_FORMAT_RGBX8888: return PIXMAN_r8g8b8x8;
    case WL_SHM_FORMAT_BGRA8888: return PIXMAN_b8g8r8a8;
    case WL_SHM_FORMAT_BGRX8888: return PIXMAN_b8g8r8x8;
    case WL_SHM_FORMAT_RGB888: return PIXMAN_r8g8b8;
    case WL_SHM_FORMAT_BGR888: return PIXMAN_b8g8r8;
    case WL_SHM_FORMAT_RGB565: return PIXMAN_r5g6b5;
    case WL_SHM_FORMAT_BGR565: return PIXMAN_b5g6r5;
    case WL_SHM_FORMAT_ARGB2101010: return PIXMAN_a2r10g10b10;
    case WL_SHM_FORMAT_XRGB2101010: return PIXMAN_x2r10g10b10;
    case WL_SHM_FORMAT_ABGR2101010: return PIXMAN_a2b10g10r10;
    case WL_SHM_FORMAT_XBGR2101010: return PIXMAN_x2b10g10r10;
    case WL_SHM_FORMAT_ARGB1555: return PIXMAN_a1r5g5b5;
    case WL_SHM_FORMAT_XRGB1555: return PIXMAN_x1r5g5b5;
    case WL_SHM_FORMAT_ABGR1555: return PIXMAN_a1b5g5r5;
    case WL_SHM_FORMAT_XBGR1555: return PIXMAN_x1b5g5r5;
    case WL_SHM_FORMAT_ARGB4444: return PIXMAN_a4r4g4b4;
    case WL_SHM_FORMAT_XRGB4444: return PIXMAN_x4r4g4b4;
    case WL_SHM_FORMAT_ABGR4444: return PIXMAN_a4b4g4r4;
    case WL_SHM_FORMAT_XBGR4444: return PIXMAN_x4b4g4r4;
    case WL_SHM_FORMAT_RGB332: return PIXMAN_r3g3b2;
    case WL_SHM_FORMAT_BGR233: return PIXMAN_b2g3r3;
    default: return pixman_format_code_t(0);
    }
}

std::vector<std::unique_ptr<OutputFrame>> screencopy_outputs(WaylandDisplay &display,
                                                             const std::vector<WaylandOutput *> &outputs)
{
    // Sized up front and never grown, because each listener holds a pointer to its element.
    std::vector<PendingCopy> copies(outputs.size());
    for (size_t i = 0; i < outputs.size(); ++i) {
        PendingCopy &copy = copies[i];
        copy.display = &display;
        copy.version = display.screencopy_version();
        // The 0 leaves the cursor out of the captured frame.
        copy.frame.reset(zwlr_screencopy_manager_v1_capture_output(display.screencopy(), 0, outputs[i]->output.get()));
        zwlr_screencopy_frame_v1_add_listener(copy.frame.get(), &frame_listener, &copy);
    }
    // False on timeout or connection error; copies still pending then have `finished` unset.
    const bool answered = display.dispatch_until(
        [&] {
            for (const PendingCopy &copy : copies)
                if (!copy.finished)
                    return false;
            return true;
        },
        kCopyTimeoutMs);

    std::vector<std::unique_ptr<OutputFrame>> frames;
    bool ok = answered;
    for (size_t i = 0; i < copies.size(); ++i) {
        PendingCopy &copy = copies[i];
        if (!copy.finished)
            say("Screencopy of output %s: no answer from the compositor", outputs[i]->name.c_str());
        else if (copy.failed)
            say("Screencopy of output %s failed", outputs[i]->name.c_str());
        // Success needs every copy answered, not failed, and holding a result.
        ok = ok && !copy.failed && copy.result;
        // Frame and buffer are destroyed for every copy, finished or not; the flush below sends
        // those destroy requests, since no more dispatching follows.
        copy.frame.reset();
        copy.buffer.reset();
        frames.push_back(std::move(copy.result));
    }
    wl_display_flush(display.display());
    // When any output is missing, all frames are dropped, so a non-empty result always matches
    // `outputs` index for index.
    if (!ok)
        frames.clear();
    return frames;
}
