/*
 * Calls KWin's activeOutputName over the session bus and returns the connector name it answers.
 * Any failure in the bus, the call or the reply gives an empty string.
 */
#include "kwin_active_output.h"

#include "session_bus.h"

namespace {
constexpr int kCallTimeoutMs = 2000;
} // namespace

std::string kwin_active_output()
{
    SessionBus bus;
    if (!bus.get())
        return {};
    const MessagePtr call(dbus_message_new_method_call("org.kde.KWin", "/KWin", "org.kde.KWin", "activeOutputName"));
    if (!call)
        return {};
    std::string error;
    const MessagePtr reply = bus.call(call.get(), kCallTimeoutMs, error);
    const char *name = nullptr;
    // A reply that is missing, that is not a single string, or whose string is null counts as no
    // answer.
    if (!reply || !dbus_message_get_args(reply.get(), nullptr, DBUS_TYPE_STRING, &name, DBUS_TYPE_INVALID) || !name)
        return {};
    return name;
}
