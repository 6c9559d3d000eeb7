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
