#include "portal_screenshot.h"

#include "say.h"
#include "wayland_display.h"

#include <dbus/dbus.h>
#include <png.h>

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
constexpr off_t kMaxFileBytes = off_t(512) << 20;

// The session bus as the environment names it now (libdbus's own lookup reads it only once
// per process), else the user's bus socket; never a bus started on the fly.
std::string session_bus_address()
{
    const char *address = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    if (address && *address)
        return address;
    const char *runtime = std::getenv("XDG_RUNTIME_DIR");
    if (!runtime || !*runtime)
        return {};
    const std::string socket = std::string(runtime) + "/bus";
    struct stat info{};
    if (stat(socket.c_str(), &info) != 0 || !S_ISSOCK(info.st_mode))
        return {};
    char *escaped = dbus_address_escape_value(socket.c_str());
    if (!escaped)
        return {};
    const std::string result = std::string("unix:path=") + escaped;
    dbus_free(escaped);
    return result;
}

// A private session-bus connection: the host program's own D-Bus use is never touched, and a
// lost bus never ends the process.
class Bus
{
public:
    Bus()
    {
        const std::string address = session_bus_address();
        if (address.empty()) {
            m_error = "no session bus";
            return;
        }
        DBusError error;
        dbus_error_init(&error);
        m_connection = dbus_connection_open_private(address.c_str(), &error);
        if (m_connection) {
            dbus_connection_set_exit_on_disconnect(m_connection, FALSE);
            if (!dbus_bus_register(m_connection, &error)) {
                dbus_connection_close(m_connection);
                dbus_connection_unref(m_connection);
                m_connection = nullptr;
            }
        }
        if (!m_connection)
            m_error = error.message ? error.message : "no session bus";
        dbus_error_free(&error);
    }
    ~Bus()
    {
        if (m_connection) {
            dbus_connection_close(m_connection);
            dbus_connection_unref(m_connection);
        }
    }
    Bus(const Bus &) = delete;
    Bus &operator=(const Bus &) = delete;

    DBusConnection *get() const { return m_connection; }
    const std::string &error() const { return m_error; }

    // Sends the call and waits for its reply; null with `error` set on failure.
    DBusMessage *call(DBusMessage *message, int timeout_ms, std::string &error)
    {
        DBusError dbus_error;
        dbus_error_init(&dbus_error);
        DBusMessage *reply = dbus_connection_send_with_reply_and_block(m_connection, message, timeout_ms, &dbus_error);
        if (!reply)
            error = dbus_error.message ? dbus_error.message : "no reply";
        dbus_error_free(&dbus_error);
        return reply;
    }

private:
    DBusConnection *m_connection = nullptr;
    std::string m_error;
};

void append_option(DBusMessageIter *dict, const char *key, int type, const void *value)
{
    const char signature[2] = {char(type), 0};
    DBusMessageIter entry, variant;
    dbus_message_iter_open_container(dict, DBUS_TYPE_DICT_ENTRY, nullptr, &entry);
    dbus_message_iter_append_basic(&entry, DBUS_TYPE_STRING, &key);
    dbus_message_iter_open_container(&entry, DBUS_TYPE_VARIANT, signature, &variant);
    dbus_message_iter_append_basic(&variant, type, value);
    dbus_message_iter_close_container(&entry, &variant);
    dbus_message_iter_close_container(dict, &entry);
}

// Reads (u response, a{sv} results) of a Response signal: the response code and "uri".
bool read_response(DBusMessage *signal, uint32_t &code, std::string &uri)
{
    DBusMessageIter args;
    if (!dbus_message_iter_init(signal, &args) || dbus_message_iter_get_arg_type(&args) != DBUS_TYPE_UINT32)
        return false;
    dbus_message_iter_get_basic(&args, &code);
    if (!dbus_message_iter_next(&args) || dbus_message_iter_get_arg_type(&args) != DBUS_TYPE_ARRAY)
        return true;
    DBusMessageIter dict;
    dbus_message_iter_recurse(&args, &dict);
    while (dbus_message_iter_get_arg_type(&dict) == DBUS_TYPE_DICT_ENTRY) {
        DBusMessageIter entry, variant;
        dbus_message_iter_recurse(&dict, &entry);
        const char *key = nullptr;
        if (dbus_message_iter_get_arg_type(&entry) == DBUS_TYPE_STRING) {
            dbus_message_iter_get_basic(&entry, &key);
            dbus_message_iter_next(&entry);
            if (dbus_message_iter_get_arg_type(&entry) == DBUS_TYPE_VARIANT) {
                dbus_message_iter_recurse(&entry, &variant);
                if (std::strcmp(key, "uri") == 0 && dbus_message_iter_get_arg_type(&variant) == DBUS_TYPE_STRING) {
                    const char *text = nullptr;
                    dbus_message_iter_get_basic(&variant, &text);
                    uri = text ? text : "";
                }
            }
        }
        dbus_message_iter_next(&dict);
    }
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
    return std::string(kObject) + "/request/" + sender + "/" + token;
}

std::string match_rule(const std::string &path)
{
    return "type='signal',interface='" + std::string(kRequest) + "',member='Response',path='" + path + "'";
}

// Asks for the screenshot and waits for the portal's answer: the file URI, or empty.
std::string request_screenshot(Bus &bus, std::string &error)
{
    static unsigned counter = 0;
    const std::string token = "pixvane" + std::to_string(getpid()) + "_" + std::to_string(++counter);
    std::string expected = request_path(bus.get(), token);
    // Subscribe before calling, so an answer that comes at once is not missed.
    dbus_bus_add_match(bus.get(), match_rule(expected).c_str(), nullptr);

    DBusMessage *call = dbus_message_new_method_call(kService, kObject, kInterface, "Screenshot");
    const char *parent = "";
    DBusMessageIter args, options;
    dbus_message_iter_init_append(call, &args);
    dbus_message_iter_append_basic(&args, DBUS_TYPE_STRING, &parent);
    dbus_message_iter_open_container(&args, DBUS_TYPE_ARRAY, "{sv}", &options);
    const char *token_text = token.c_str();
    const dbus_bool_t no = FALSE;
    append_option(&options, "handle_token", DBUS_TYPE_STRING, &token_text);
    append_option(&options, "interactive", DBUS_TYPE_BOOLEAN, &no);
    append_option(&options, "modal", DBUS_TYPE_BOOLEAN, &no);
    dbus_message_iter_close_container(&args, &options);
    DBusMessage *reply = bus.call(call, kCallTimeoutMs, error);
    dbus_message_unref(call);
    if (!reply)
        return {};
    // Only the portal that answered the call may answer the request.
    const std::string portal = dbus_message_get_sender(reply) ? dbus_message_get_sender(reply) : "";
    const char *handle = nullptr;
    if (dbus_message_get_args(reply, nullptr, DBUS_TYPE_OBJECT_PATH, &handle, DBUS_TYPE_INVALID) && handle
        && expected != handle) {
        // Older portals choose the path themselves.
        expected = handle;
        dbus_bus_add_match(bus.get(), match_rule(expected).c_str(), nullptr);
    }
    dbus_message_unref(reply);

    const int64_t deadline = monotonic_ms() + kAnswerTimeoutMs;
    while (monotonic_ms() < deadline) {
        if (!dbus_connection_read_write(bus.get(), int(deadline - monotonic_ms()))) {
            error = "the session bus went away";
            return {};
        }
        while (DBusMessage *message = dbus_connection_pop_message(bus.get())) {
            std::string uri;
            uint32_t code = 2;
            const bool ours = dbus_message_is_signal(message, kRequest, "Response") && dbus_message_get_path(message)
                && expected == dbus_message_get_path(message) && dbus_message_get_sender(message)
                && portal == dbus_message_get_sender(message);
            const bool read = ours && read_response(message, code, uri);
            dbus_message_unref(message);
            if (!ours)
                continue;
            if (!read) {
                error = "the portal's answer could not be read";
                return {};
            }
            if (code != 0) {
                error = code == 1 ? "the request was cancelled" : "the portal refused the request";
                return {};
            }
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
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0)
        return false;
    bool ok = fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && info.st_size > 0 && info.st_size <= kMaxFileBytes;
    if (ok) {
        bytes.resize(size_t(info.st_size));
        size_t done = 0;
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
    if (lstat(path.c_str(), &now) != 0 || !S_ISREG(now.st_mode) || now.st_dev != read_info.st_dev
        || now.st_ino != read_info.st_ino || now.st_uid != geteuid() || now.st_mtime + 1 < requested_at)
        return;
    unlink(path.c_str());
}

pixman_image_t *decode_png(const std::vector<uint8_t> &bytes)
{
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_memory(&image, bytes.data(), bytes.size()))
        return nullptr;
    image.format = PNG_FORMAT_BGRA;  // a8r8g8b8 in a little-endian word
    if (image.width == 0 || image.height == 0 || image.width > 32767 || image.height > 32767) {
        png_image_free(&image);
        return nullptr;
    }
    pixman_image_t *picture = pixman_image_create_bits(PIXMAN_a8r8g8b8, int(image.width), int(image.height), nullptr, 0);
    if (!picture) {
        png_image_free(&image);
        return nullptr;
    }
    if (!png_image_finish_read(&image, nullptr, pixman_image_get_data(picture), pixman_image_get_stride(picture),
                               nullptr)) {
        png_image_free(&image);
        pixman_image_unref(picture);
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
        if (rest[i] == '?' || rest[i] == '#')
            return {};
        if (rest[i] != '%') {
            path += rest[i];
            continue;
        }
        if (i + 2 >= rest.size() || !std::isxdigit(static_cast<unsigned char>(rest[i + 1]))
            || !std::isxdigit(static_cast<unsigned char>(rest[i + 2])))
            return {};
        const char hex[3] = {rest[i + 1], rest[i + 2], 0};
        const char c = char(std::strtol(hex, nullptr, 16));
        if (c == 0)
            return {};
        path += c;
        i += 2;
    }
    return path;
}

bool portal_screenshot_available()
{
    Bus bus;
    if (!bus.get())
        return false;
    DBusMessage *call = dbus_message_new_method_call(kService, kObject, "org.freedesktop.DBus.Properties", "Get");
    const char *interface = kInterface;
    const char *property = "version";
    dbus_message_append_args(call, DBUS_TYPE_STRING, &interface, DBUS_TYPE_STRING, &property, DBUS_TYPE_INVALID);
    std::string error;
    DBusMessage *reply = bus.call(call, kCallTimeoutMs, error);
    dbus_message_unref(call);
    if (!reply)
        return false;
    dbus_message_unref(reply);
    return true;
}

pixman_image_t *portal_take_screenshot()
{
    Bus bus;
    if (!bus.get()) {
        say("Portal screenshot failed: %s", bus.error().c_str());
        return nullptr;
    }
    const time_t requested_at = time(nullptr);
    std::string error;
    const std::string uri = request_screenshot(bus, error);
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
    remove_screenshot_file(path, info, requested_at);
    pixman_image_t *picture = decode_png(bytes);
    if (!picture)
        say("Portal screenshot failed: %s is not a readable PNG", uri.c_str());
    return picture;
}
