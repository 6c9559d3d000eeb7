/*
 * Opens a private libdbus connection to the user's session bus and gives a small helper layer over
 * it. The constructor finds the address, connects, disables exit on disconnect and registers with
 * the bus, keeping the reason when any step fails. call wraps a blocking send with reply, turning
 * the D-Bus error into text; has_property builds a Properties.Get on top of it. append_dict_entry
 * writes one a{sv} entry.
 */
#include "session_bus.h"

#include <cstdlib>
#include <sys/stat.h>

namespace {

// libdbus's own lookup reads the environment only once per process.
std::string session_bus_address()
{
    const char *address = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    if (address && *address)
        return address;
    // Without an address in the environment, the socket "bus" in the runtime directory is tried,
    // and only when it really is a socket.
    const char *runtime = std::getenv("XDG_RUNTIME_DIR");
    if (!runtime || !*runtime)
        return {};
    const std::string socket = std::string(runtime) + "/bus";
    struct stat info{};
    if (stat(socket.c_str(), &info) != 0 || !S_ISSOCK(info.st_mode))
        return {};
    // The path is escaped because a D-Bus address reserves some characters; the escaped copy is
    // freed with dbus_free.
    char *escaped = dbus_address_escape_value(socket.c_str());
    if (!escaped)
        return {};
    const std::string result = std::string("unix:path=") + escaped;
    dbus_free(escaped);
    return result;
}

} // namespace

SessionBus::SessionBus()
{
    const std::string address = session_bus_address();
    if (address.empty()) {
        m_error = "no session bus";
        return;
    }
    ScopedDBusError error;
    PrivateConnectionPtr connection(dbus_connection_open_private(address.c_str(), error.get()));
    if (connection) {
        // Without this, losing the bus connection would end the whole host process.
        dbus_connection_set_exit_on_disconnect(connection.get(), FALSE);
        // Registration gives the connection its unique name; a connection that opened but could
        // not register is dropped.
        if (dbus_bus_register(connection.get(), error.get()))
            m_connection = std::move(connection);
    }
    if (!m_connection)
        m_error = error.text("no session bus");
}

MessagePtr SessionBus::call(DBusMessage *message, int timeout_ms, std::string &error, std::string *error_name)
{
    ScopedDBusError dbus_error;
    // Blocks up to timeout_ms; the reply owns its message, and null means a timeout, a D-Bus error
    // reply or a lost connection.
    MessagePtr reply(dbus_connection_send_with_reply_and_block(m_connection.get(), message, timeout_ms, dbus_error.get()));
    if (!reply) {
        error = dbus_error.text("no reply");
        if (error_name && dbus_error.get()->name)
            *error_name = dbus_error.get()->name;
    }
    return reply;
}

bool SessionBus::has_property(const char *service, const char *object, const char *interface, const char *property,
                              int timeout_ms)
{
    if (!m_connection)
        return false;
    const MessagePtr call(dbus_message_new_method_call(service, object, "org.freedesktop.DBus.Properties", "Get"));
    if (!call)
        return false;
    dbus_message_append_args(call.get(), DBUS_TYPE_STRING, &interface, DBUS_TYPE_STRING, &property, DBUS_TYPE_INVALID);
    std::string error;
    // Only whether a reply came back matters; the property value is never read.
    return this->call(call.get(), timeout_ms, error) != nullptr;
}

void append_dict_entry(DBusMessageIter *dict, const char *key, int type, const void *value)
{
    // One basic type code plus a NUL terminator forms the variant's signature, e.g. a string value
    // gives "s".
    const char signature[2] = {char(type), 0};
    DBusMessageIter entry, variant;
    dbus_message_iter_open_container(dict, DBUS_TYPE_DICT_ENTRY, nullptr, &entry);
    dbus_message_iter_append_basic(&entry, DBUS_TYPE_STRING, &key);
    dbus_message_iter_open_container(&entry, DBUS_TYPE_VARIANT, signature, &variant);
    dbus_message_iter_append_basic(&variant, type, value);
    dbus_message_iter_close_container(&entry, &variant);
    dbus_message_iter_close_container(dict, &entry);
}
