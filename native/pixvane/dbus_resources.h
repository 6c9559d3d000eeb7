// Owners for libdbus objects: each is released exactly once, by the call libdbus gives for it,
// whichever way the code that holds it ends.
#pragma once

#include <dbus/dbus.h>

#include <memory>
#include <string>

struct MessageUnref {
    void operator()(DBusMessage *message) const { dbus_message_unref(message); }
};
// A private connection is closed before its last reference goes (libdbus insists on it).
struct PrivateConnectionCloser {
    void operator()(DBusConnection *connection) const
    {
        dbus_connection_close(connection);
        dbus_connection_unref(connection);
    }
};

struct PendingCallUnref {
    void operator()(DBusPendingCall *pending) const { dbus_pending_call_unref(pending); }
};

using MessagePtr = std::unique_ptr<DBusMessage, MessageUnref>;
using PendingCallPtr = std::unique_ptr<DBusPendingCall, PendingCallUnref>;
using PrivateConnectionPtr = std::unique_ptr<DBusConnection, PrivateConnectionCloser>;

// A DBusError that frees what libdbus put into it.
class ScopedDBusError
{
public:
    ScopedDBusError() { dbus_error_init(&m_error); }
    ~ScopedDBusError() { dbus_error_free(&m_error); }
    ScopedDBusError(const ScopedDBusError &) = delete;
    ScopedDBusError &operator=(const ScopedDBusError &) = delete;

    DBusError *get() { return &m_error; }
    // The message, or `fallback` when libdbus gave none.
    std::string text(const char *fallback) const { return m_error.message ? m_error.message : fallback; }

private:
    DBusError m_error;
};
