/*
 * Takes a screenshot through the desktop portal over a private session bus connection and turns
 * the file it writes into a pixman a8r8g8b8 image. request_screenshot sends a non-interactive
 * Screenshot call and waits for the Response signal on the request path, accepting it only from
 * the sender that answered the call. portal_take_screenshot then maps the returned URI to a local
 * path, reads the file without following a symlink, and removes it once its identity and owner
 * match. Finally it decodes the bytes with libpng's simplified API straight into the pixman
 * buffer.
 */
#include "portal_screenshot.h"

#include "say.h"
#include "session_bus.h"
#include "wayland_display.h"

#include <png.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

const char kService[] = "org.freedesktop.portal.Desktop";
const char kObject[] = "/org/freedesktop/portal/desktop";
const char kInterface[] = "org.freedesktop.portal.Screenshot";
const char kRequest[] = "org.freedesktop.portal.Request";
constexpr int kCallTimeoutMs = 10000;    // the first call may start the portal
constexpr int kAnswerTimeoutMs = 30000;  // a desktop may ask the user once
// 512 MiB: read_file refuses larger files, and empty ones, before allocating anything.
constexpr off_t kMaxFileBytes = off_t(512) << 20;

// Reads (u response, a{sv} results) of a Response signal: the response code and "uri".
bool read_response(DBusMessage *signal, uint32_t &code, std::string &uri)
{
    // Fails only when the first argument is not a uint32; a signal that ends after the code still
    // counts as read, with uri left untouched.
    DBusMessageIter args;
    if (!dbus_message_iter_init(signal, &args) || dbus_message_iter_get_arg_type(&args) != DBUS_TYPE_UINT32)
        return false;
    dbus_message_iter_get_basic(&args, &code);
    if (!dbus_message_iter_next(&args))
        return true;
    // Entries other than a string "uri" are skipped; a second "uri" entry would overwrite the
    // first.
    for_each_dict_entry(&args, [&uri](const char *key, DBusMessageIter &variant) {
        if (std::strcmp(key, "uri") == 0 && dbus_message_iter_get_arg_type(&variant) == DBUS_TYPE_STRING) {
            const char *text = nullptr;
            dbus_message_iter_get_basic(&variant, &text);
            uri = text ? text : "";
        }
    });
    return true;
}

std::string request_path(DBusConnection *connection, const std::string &token)
{
    // The portal names the request after our unique name (":1.42" -> "1_42") and the token.
    std::string sender = dbus_bus_get_unique_name(connection);
    if (!sender.empty() && sender[0] == ':')
        sender.erase(0, 1);
    for (char &c : sender)
        if (c == '.')
            c = '_';
    // With pid 123 and counter 1 the token is "pixvane123_1", giving
    // ".../request/1_42/pixvane123_1" for the unique name ":1.42".
    return std::string(kObject) + "/request/" + sender + "/" + token;
}

std::string match_rule(const std::string &path)
{
    // Limits delivery to Response signals on this one request path, so other traffic on the
    // private connection stays out of the queue.
    return "type='signal',interface='" + std::string(kRequest) + "',member='Response',path='" + path + "'";
}

// Asks for the screenshot and waits for the portal's answer: the file URI, or empty.
std::string request_screenshot(SessionBus &bus, std::string &error, bool &refused)
{
    // The process id keeps tokens apart between processes and the counter between requests of this
    // process, so each request path is new.
    static unsigned counter = 0;
    const std::string token = "pixvane" + std::to_string(getpid()) + "_" + std::to_string(++counter);
    std::string expected = request_path(bus.get(), token);
    // Subscribe before calling, so an answer that comes at once is not missed.
    dbus_bus_add_match(bus.get(), match_rule(expected).c_str(), nullptr);

    const MessagePtr call(dbus_message_new_method_call(kService, kObject, kInterface, "Screenshot"));
    if (!call) {
        error = "out of memory";
        return {};
    }
    const char *parent = "";
    DBusMessageIter args, options;
    dbus_message_iter_init_append(call.get(), &args);
    dbus_message_iter_append_basic(&args, DBUS_TYPE_STRING, &parent);
    dbus_message_iter_open_container(&args, DBUS_TYPE_ARRAY, "{sv}", &options);
    const char *token_text = token.c_str();
    // Both options are sent as false so the portal takes the shot without a dialog or a parent
    // window (the empty parent string).
    const dbus_bool_t no = FALSE;
    append_dict_entry(&options, "handle_token", DBUS_TYPE_STRING, &token_text);
    append_dict_entry(&options, "interactive", DBUS_TYPE_BOOLEAN, &no);
    append_dict_entry(&options, "modal", DBUS_TYPE_BOOLEAN, &no);
    dbus_message_iter_close_container(&args, &options);
    const MessagePtr reply = bus.call(call.get(), kCallTimeoutMs, error);
    if (!reply)
        return {};
    // Only the portal that answered the call may answer the request.
    const std::string portal = dbus_message_get_sender(reply.get()) ? dbus_message_get_sender(reply.get()) : "";
    const char *handle = nullptr;
    if (dbus_message_get_args(reply.get(), nullptr, DBUS_TYPE_OBJECT_PATH, &handle, DBUS_TYPE_INVALID) && handle
        && expected != handle) {
        // Older portals choose the path themselves.
        expected = handle;
        // The first match rule stays in place; the loop below compares each signal against
        // `expected`, so signals on the predicted path are ignored.
        dbus_bus_add_match(bus.get(), match_rule(expected).c_str(), nullptr);
    }

    // The answer may already wait in the queue (a refusal comes with the call's own reply), and
    // a read would then block until the deadline: the queue is emptied before each read.
    const int64_t deadline = monotonic_ms() + kAnswerTimeoutMs;
    // The first pass only drains the queue; each later pass blocks for at most the time left, e.g.
    // 12 s before the deadline it waits up to 12000 ms.
    for (bool first = true; first || monotonic_ms() < deadline; first = false) {
        if (!first && !dbus_connection_read_write(bus.get(), int(std::max<int64_t>(deadline - monotonic_ms(), 0)))) {
            error = "the session bus went away";
            return {};
        }
        while (const MessagePtr message{dbus_connection_pop_message(bus.get())}) {
            std::string uri;
            uint32_t code = 2;
            DBusMessage *m = message.get();
            // A signal counts only when it is a Response, on the expected path, from the portal
            // that sent the reply; path and sender are checked for null before comparing.
            const bool ours = dbus_message_is_signal(m, kRequest, "Response") && dbus_message_get_path(m)
                && expected == dbus_message_get_path(m) && dbus_message_get_sender(m)
                && portal == dbus_message_get_sender(m);
            // read_response runs only for our signal; every other message is popped and dropped by
            // the continue.
            const bool read = ours && read_response(m, code, uri);
            if (!ours)
                continue;
            if (!read) {
                error = "the portal's answer could not be read";
                return {};
            }
            // Code 1 is reported as a cancel and any other nonzero code as a refusal; both set
            // `refused`, which transport failures never do.
            if (code != 0) {
                error = code == 1 ? "the request was cancelled" : "the portal refused the request";
                refused = true;
                return {};
            }
            // A success without a URI still returns the empty string, which the caller treats as
            // failure with this message.
            if (uri.empty())
                error = "the portal's answer holds no file";
            return uri;
        }
    }
    error = "no answer from the portal";
    return {};
}

bool read_file(const std::string &path, std::vector<uint8_t> &bytes, struct stat &info)
{
    // O_NOFOLLOW makes open fail when the last path component is a symlink; O_CLOEXEC keeps the
    // descriptor out of child processes.
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0)
        return false;
    // Size and type come from the open descriptor, so the checks and the read concern the same
    // file.
    bool ok = fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && info.st_size > 0 && info.st_size <= kMaxFileBytes;
    if (ok) {
        bytes.resize(size_t(info.st_size));
        size_t done = 0;
        // Short reads continue from `done`: a 1000-byte file may come as 600 then 400. A read of 0
        // (file shrank) or an error fails.
        while (ok && done < bytes.size()) {
            const ssize_t got = read(fd, bytes.data() + done, bytes.size() - done);
            ok = got > 0;
            if (ok)
                done += size_t(got);
        }
    }
    close(fd);
    return ok;
}

// Removes the screenshot file the portal made for this request: only the very file read, and
// only a regular file of ours written since the request began.
void remove_screenshot_file(const std::string &path, const struct stat &read_info, time_t requested_at)
{
    struct stat now{};
    // lstat does not follow links; device and inode must match the file read, its owner must be
    // this effective user, and its mtime may be at most one second before the request
    // (requested_at 100 accepts mtime 99).
    if (lstat(path.c_str(), &now) != 0 || !S_ISREG(now.st_mode) || now.st_dev != read_info.st_dev
        || now.st_ino != read_info.st_ino || now.st_uid != geteuid() || now.st_mtime + 1 < requested_at)
        return;
    unlink(path.c_str());
}

PixmanImagePtr decode_png(const std::vector<uint8_t> &bytes)
{
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_memory(&image, bytes.data(), bytes.size()))
        return nullptr;
    image.format = PNG_FORMAT_BGRA;  // a8r8g8b8 in a little-endian word
    // The size is checked before pixman allocates: zero or more than 32767 in either dimension is
    // refused.
    if (image.width == 0 || image.height == 0 || image.width > 32767 || image.height > 32767) {
        png_image_free(&image);
        return nullptr;
    }
    PixmanImagePtr picture(pixman_image_create_bits(PIXMAN_a8r8g8b8, int(image.width), int(image.height), nullptr, 0));
    if (!picture) {
        png_image_free(&image);
        return nullptr;
    }
    // Pixman's own stride is passed so padded rows land correctly; on failure the picture is
    // released by its smart pointer on return.
    if (!png_image_finish_read(&image, nullptr, pixman_image_get_data(picture.get()),
                               pixman_image_get_stride(picture.get()), nullptr)) {
        png_image_free(&image);
        return nullptr;
    }
    return picture;
}

} // namespace

std::string path_of_file_uri(const std::string &uri)
{
    std::string rest;
    if (uri.compare(0, 7, "file://") != 0)
        return {};
    rest = uri.substr(7);
    if (rest.compare(0, 9, "localhost") == 0)
        rest.erase(0, 9);
    if (rest.empty() || rest[0] != '/')
        return {};
    std::string path;
    for (size_t i = 0; i < rest.size(); ++i) {
        // A query or fragment makes the whole URI unusable rather than being cut off.
        if (rest[i] == '?' || rest[i] == '#')
            return {};
        if (rest[i] != '%') {
            path += rest[i];
            continue;
        }
        // Each '%' needs two hex digits after it: a trailing "%2" fails the length check.
        if (i + 2 >= rest.size() || !std::isxdigit(static_cast<unsigned char>(rest[i + 1]))
            || !std::isxdigit(static_cast<unsigned char>(rest[i + 2])))
            return {};
        const char hex[3] = {rest[i + 1], rest[i + 2], 0};
        const char c = char(std::strtol(hex, nullptr, 16));
        // An escape that decodes to a NUL byte would cut the C path short, so it is refused.
        if (c == 0)
            return {};
        path += c;
        i += 2;
    }
    return path;
}

bool portal_screenshot_available()
{
    // Opens a fresh private connection for this one Properties.Get of "version"; any reply counts,
    // whatever its value.
    SessionBus bus;
    return bus.has_property(kService, kObject, kInterface, "version", kCallTimeoutMs);
}

PixmanImagePtr portal_take_screenshot(bool *refused)
{
    SessionBus bus;
    if (!bus.get()) {
        say("Portal screenshot failed: %s", bus.error().c_str());
        return nullptr;
    }
    // Taken before the request so remove_screenshot_file can tell a file written for this request
    // from an older one.
    const time_t requested_at = time(nullptr);
    std::string error;
    bool said_no = false;
    const std::string uri = request_screenshot(bus, error, said_no);
    if (refused)
        *refused = said_no;
    if (uri.empty()) {
        say("Portal screenshot failed: %s", error.c_str());
        return nullptr;
    }
    const std::string path = path_of_file_uri(uri);
    std::vector<uint8_t> bytes;
    struct stat info{};
    if (path.empty() || !read_file(path, bytes, info)) {
        say("Portal screenshot failed: cannot read %s", uri.c_str());
        return nullptr;
    }
    // The file is removed before decoding, so it goes even when the bytes are not a readable PNG.
    remove_screenshot_file(path, info, requested_at);
    PixmanImagePtr picture = decode_png(bytes);
    if (!picture)
        say("Portal screenshot failed: %s is not a readable PNG", uri.c_str());
    return picture;
}
