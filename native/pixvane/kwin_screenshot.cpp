/*
 * Takes screenshots through KWin's ScreenShot2 D-Bus interface. capture builds the method call
 * with its options and the write end of a pipe, sends it and drops its own write end. It reads the
 * pipe to its end, and only then waits for the reply, whose dictionary describes the pixel layout.
 * picture_of checks that layout and copies the pixels into a new x8r8g8b8 image.
 * kwin_screenshot_available first checks that the interface exists, then takes a one-pixel capture
 * to see whether KWin allows this program.
 */
#include "kwin_screenshot.h"

#include "say.h"
#include "session_bus.h"
#include "wayland_display.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>
#include <vector>

namespace {

const char kService[] = "org.kde.KWin";
const char kObject[] = "/org/kde/KWin/ScreenShot2";
const char kInterface[] = "org.kde.KWin.ScreenShot2";
// The call timeout bounds the wait for KWin's reply; the read timeout bounds the whole pipe read.
constexpr int kCallTimeoutMs = 10000;
constexpr int kReadTimeoutMs = 10000;
// 1 GiB cap on the pipe data; read_all fails rather than grow past it.
constexpr size_t kMaxBytes = size_t(1) << 30;

// A file descriptor closed exactly once.
class Descriptor
{
public:
    // -1 means no descriptor. reset sets -1 after closing, so the destructor never closes the same
    // descriptor twice.
    explicit Descriptor(int fd = -1) : m_fd(fd) {}
    ~Descriptor() { reset(); }
    Descriptor(const Descriptor &) = delete;
    Descriptor &operator=(const Descriptor &) = delete;
    int get() const { return m_fd; }
    void reset()
    {
        if (m_fd >= 0)
            close(m_fd);
        m_fd = -1;
    }

private:
    int m_fd;
};

// What KWin tells about the pixels it wrote: QImage's layout and format.
struct Answer {
    std::string type;
    // The sizes stay 0 unless the reply sets them, and picture_of rejects zero sizes.
    uint32_t width = 0, height = 0, stride = 0, format = 0;
};

bool read_answer(DBusMessage *reply, Answer &answer)
{
    DBusMessageIter args;
    if (!dbus_message_iter_init(reply, &args))
        return false;
    // Only a string "type" and the uint32 keys width, height, stride and format are kept. Other
    // keys, and values of other types, are skipped.
    return for_each_dict_entry(&args, [&answer](const char *key, DBusMessageIter &variant) {
        const int type = dbus_message_iter_get_arg_type(&variant);
        if (type == DBUS_TYPE_STRING && std::strcmp(key, "type") == 0) {
            const char *text = nullptr;
            dbus_message_iter_get_basic(&variant, &text);
            answer.type = text ? text : "";
        } else if (type == DBUS_TYPE_UINT32) {
            uint32_t value = 0;
            dbus_message_iter_get_basic(&variant, &value);
            if (std::strcmp(key, "width") == 0)
                answer.width = value;
            else if (std::strcmp(key, "height") == 0)
                answer.height = value;
            else if (std::strcmp(key, "stride") == 0)
                answer.stride = value;
            else if (std::strcmp(key, "format") == 0)
                answer.format = value;
        }
    });
}

// The pixman layout of the QImage formats KWin writes; 0 for others. Alpha is dropped: the
// screen is opaque.
pixman_format_code_t pixman_format_for_qimage(uint32_t format)
{
    switch (format) {
    case 4:  // RGB32
    case 5:  // ARGB32
    case 6:  // ARGB32_Premultiplied
        return PIXMAN_x8r8g8b8;
    case 16: // RGBX8888
    case 17: // RGBA8888
    case 18: // RGBA8888_Premultiplied
        return PIXMAN_x8b8g8r8;
    case 13: // RGB888
        return PIXMAN_b8g8r8;
    // 0 makes picture_of reject the answer.
    default:
        return pixman_format_code_t(0);
    }
}

// Reads the pipe to its end; false when it takes longer than the limit or grows too large.
bool read_all(int fd, std::vector<uint8_t> &bytes)
{
    // One deadline covers the whole read: each poll gets only the time still left, not a fresh 10
    // seconds.
    const int64_t deadline = monotonic_ms() + kReadTimeoutMs;
    uint8_t chunk[65536];
    while (true) {
        pollfd in{fd, POLLIN, 0};
        const int64_t left = deadline - monotonic_ms();
        if (left <= 0)
            return false;
        const int ready = poll(&in, 1, int(left));
        // An interrupted poll or read is retried without counting as a failure.
        if (ready < 0 && errno == EINTR)
            continue;
        // 0 means the deadline passed with no data.
        if (ready <= 0)
            return false;
        const ssize_t got = read(fd, chunk, sizeof chunk);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            return false;
        // End of file comes only once every write end is closed, which is why capture closes its
        // own before reading.
        if (got == 0)
            return true;
        // Checked before inserting, so the vector never grows past kMaxBytes.
        if (bytes.size() + size_t(got) > kMaxBytes)
            return false;
        bytes.insert(bytes.end(), chunk, chunk + got);
    }
}

// The pixels as an x8r8g8b8 picture, copied out of KWin's layout.
PixmanImagePtr picture_of(const Answer &answer, std::vector<uint8_t> &bytes)
{
    const pixman_format_code_t format = pixman_format_for_qimage(answer.format);
    // Checks every value before pixman sees it. The stride must be a multiple of 4, as pixman
    // requires. It must also hold one row: for example, width 1920 in a 4-byte format needs a
    // stride of at least 7680. The bytes must cover stride × height. Width is capped first, so
    // width × bytes-per-pixel cannot overflow.
    if (answer.type != "raw" || format == 0 || answer.width == 0 || answer.height == 0 || answer.width > 32767
        || answer.height > 32767 || answer.stride % 4 != 0
        || answer.stride < answer.width * (PIXMAN_FORMAT_BPP(format) / 8)
        || bytes.size() < size_t(answer.stride) * answer.height) {
        say("KWin screenshot: unreadable picture (type %s, format %u, %ux%u, stride %u, %zu bytes)",
            answer.type.c_str(), answer.format, answer.width, answer.height, answer.stride, bytes.size());
        return nullptr;
    }
    // source wraps the pipe bytes in place. It is released on return, while the caller still owns
    // bytes.
    const PixmanImagePtr source(pixman_image_create_bits(format, int(answer.width), int(answer.height),
                                                         reinterpret_cast<uint32_t *>(bytes.data()),
                                                         int(answer.stride)));
    PixmanImagePtr picture(pixman_image_create_bits(PIXMAN_x8r8g8b8, int(answer.width), int(answer.height), nullptr, 0));
    if (!source || !picture)
        return nullptr;
    // SRC compositing converts any accepted format, including 3-byte b8g8r8, into the x8r8g8b8
    // picture.
    pixman_image_composite32(PIXMAN_OP_SRC, source.get(), nullptr, picture.get(), 0, 0, 0, 0, 0, 0,
                             int(answer.width), int(answer.height));
    return picture;
}

// One ScreenShot2 call: `append_leading` adds the method's arguments before the options and the
// pipe. The pipe is read while KWin writes; its reply is read after.
template <typename AppendLeading>
PixmanImagePtr capture(const char *method, AppendLeading append_leading)
{
    // Each capture opens its own SessionBus, which is closed when the function returns.
    SessionBus bus;
    if (!bus.get()) {
        say("KWin screenshot failed: %s", bus.error().c_str());
        return nullptr;
    }
    int fds[2];
    // O_CLOEXEC keeps both pipe ends out of programs this process later executes.
    if (pipe2(fds, O_CLOEXEC) != 0) {
        say("KWin screenshot failed: no pipe");
        return nullptr;
    }
    const Descriptor read_end(fds[0]);
    Descriptor write_end(fds[1]);

    MessagePtr call(dbus_message_new_method_call(kService, kObject, kInterface, method));
    if (!call)
        return nullptr;
    DBusMessageIter args, options;
    dbus_message_iter_init_append(call.get(), &args);
    // The leading arguments go first, then the a{sv} options, then the pipe descriptor, in that
    // order.
    append_leading(&args);
    dbus_message_iter_open_container(&args, DBUS_TYPE_ARRAY, "{sv}", &options);
    const dbus_bool_t yes = TRUE;
    const dbus_bool_t no = FALSE;
    // The options ask for no cursor and no window decoration, at the screens' native resolution.
    append_dict_entry(&options, "include-cursor", DBUS_TYPE_BOOLEAN, &no);
    append_dict_entry(&options, "include-decoration", DBUS_TYPE_BOOLEAN, &no);
    append_dict_entry(&options, "native-resolution", DBUS_TYPE_BOOLEAN, &yes);
    dbus_message_iter_close_container(&args, &options);
    const int pipe_fd = write_end.get();
    dbus_message_iter_append_basic(&args, DBUS_TYPE_UNIX_FD, &pipe_fd);

    DBusPendingCall *sent = nullptr;
    // A failed send, or no pending call to wait on, ends the capture before anything is read.
    if (!dbus_connection_send_with_reply(bus.get(), call.get(), &sent, kCallTimeoutMs) || !sent) {
        say("KWin screenshot failed: the call could not be sent");
        return nullptr;
    }
    const PendingCallPtr pending(sent);
    // Flushing pushes the queued call out before this thread blocks in read_all, where nothing
    // else would send it.
    dbus_connection_flush(bus.get());
    // KWin holds the only write end now (the message kept a copy too): the read ends when KWin
    // has written all, or refused.
    call.reset();
    write_end.reset();
    std::vector<uint8_t> bytes;
    // The pipe is read before waiting on the reply, so the data is drained while KWin writes. The
    // read's result is judged only after the reply arrives.
    const bool read = read_all(read_end.get(), bytes);

    // This waits until the reply comes or the kCallTimeoutMs given at send runs out.
    dbus_pending_call_block(pending.get());
    const MessagePtr reply(dbus_pending_call_steal_reply(pending.get()));
    if (!reply) {
        say("KWin screenshot failed: no answer from KWin");
        return nullptr;
    }
    // On an error reply, KWin's own message and error name are printed instead of a read failure.
    if (dbus_message_get_type(reply.get()) == DBUS_MESSAGE_TYPE_ERROR) {
        ScopedDBusError error;
        dbus_set_error_from_message(error.get(), reply.get());
        say("KWin screenshot failed: %s (%s)", error.text("refused").c_str(), dbus_message_get_error_name(reply.get()));
        return nullptr;
    }
    Answer answer;
    // A picture needs both a complete pipe read and a readable reply dictionary.
    if (!read || !read_answer(reply.get(), answer)) {
        say("KWin screenshot failed: the picture could not be read");
        return nullptr;
    }
    return picture_of(answer, bytes);
}

void append_nothing(DBusMessageIter *) {}

} // namespace

bool kwin_screenshot_available()
{
    {
        SessionBus bus;
        // The scoped bus is closed before capture opens its own connection.
        if (!bus.has_property(kService, kObject, kInterface, "Version", kCallTimeoutMs))
            return false;
    }
    // Authorisation shows only in a capture: one pixel.
    const PixmanImagePtr pixel = capture("CaptureArea", [](DBusMessageIter *args) {
        const int32_t x = 0, y = 0;
        const uint32_t width = 1, height = 1;
        dbus_message_iter_append_basic(args, DBUS_TYPE_INT32, &x);
        dbus_message_iter_append_basic(args, DBUS_TYPE_INT32, &y);
        dbus_message_iter_append_basic(args, DBUS_TYPE_UINT32, &width);
        dbus_message_iter_append_basic(args, DBUS_TYPE_UINT32, &height);
    });
    return pixel != nullptr;
}

PixmanImagePtr kwin_capture_workspace()
{
    // CaptureWorkspace takes no arguments before the options.
    return capture("CaptureWorkspace", append_nothing);
}

PixmanImagePtr kwin_capture_screen(const std::string &screen)
{
    // The screen name is appended as the method's single leading string.
    return capture("CaptureScreen", [&screen](DBusMessageIter *args) {
        const char *name = screen.c_str();
        dbus_message_iter_append_basic(args, DBUS_TYPE_STRING, &name);
    });
}
