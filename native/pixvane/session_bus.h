// A private connection to the session bus for the library's own calls: the host program's D-Bus
// use is never touched, and a lost bus never ends the process.
#pragma once

#include "dbus_resources.h"

#include <string>

class SessionBus
{
public:
    // Connects to the bus the environment names now, else the user's bus socket; never to a bus
    // started on the fly. get() is null when that fails, with the reason in error().
    SessionBus();

    DBusConnection *get() const { return m_connection.get(); }
    const std::string &error() const { return m_error; }

    // Sends the call and waits for its reply; null with `error` set on failure (the D-Bus error
    // name in `error_name` when one came back).
    MessagePtr call(DBusMessage *message, int timeout_ms, std::string &error, std::string *error_name = nullptr);
    // Whether `service` answers a Properties.Get of `interface`'s `property` at `object`.
    bool has_property(const char *service, const char *object, const char *interface, const char *property,
                      int timeout_ms);

private:
    PrivateConnectionPtr m_connection;
    std::string m_error;
};

// Appends one {key: variant of `type`} entry to an open a{sv} container.
void append_dict_entry(DBusMessageIter *dict, const char *key, int type, const void *value);

// Calls visit(key, variant) for each entry of the a{sv} that `args` points at, `variant` iterating
// the entry's value; false when `args` points at no array.
template <typename Visit> bool for_each_dict_entry(DBusMessageIter *args, Visit visit)
{
    if (dbus_message_iter_get_arg_type(args) != DBUS_TYPE_ARRAY)
        return false;
    DBusMessageIter dict;
    dbus_message_iter_recurse(args, &dict);
    while (dbus_message_iter_get_arg_type(&dict) == DBUS_TYPE_DICT_ENTRY) {
        DBusMessageIter entry, variant;
        dbus_message_iter_recurse(&dict, &entry);
        if (dbus_message_iter_get_arg_type(&entry) == DBUS_TYPE_STRING) {
            const char *key = nullptr;
            dbus_message_iter_get_basic(&entry, &key);
            dbus_message_iter_next(&entry);
            if (key && dbus_message_iter_get_arg_type(&entry) == DBUS_TYPE_VARIANT) {
                dbus_message_iter_recurse(&entry, &variant);
                visit(key, variant);
            }
        }
        dbus_message_iter_next(&dict);
    }
    return true;
}
