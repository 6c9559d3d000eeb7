/*
 * Probes for a reachable display without Qt: a connect to the Wayland socket, else an X11
 * connection through xcb, each closed at once. A QT_QPA_PLATFORM naming neither xcb nor wayland
 * skips the probes.
 */
#include "platform/graphical_session.h"

#include <QByteArray>
#include <QtGlobal>

#include <cstdio>
#include <cstring>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>
#include <xcb/xcb.h>

namespace {

bool x11DisplayAnswers()
{
    if (qEnvironmentVariableIsEmpty("DISPLAY"))
        return false;
    // With null arguments xcb reads DISPLAY. Even a failed connection returns an object that
    // xcb_disconnect must free.
    xcb_connection_t *connection = xcb_connect(nullptr, nullptr);
    const bool ok = xcb_connection_has_error(connection) == 0;
    xcb_disconnect(connection);
    return ok;
}

bool waylandDisplayAnswers()
{
    QByteArray path = qgetenv("WAYLAND_DISPLAY");
    if (path.isEmpty())
        return false;
    // A relative name such as wayland-0 lives in XDG_RUNTIME_DIR, for example
    // /run/user/1000/wayland-0.
    if (!path.startsWith('/')) {
        const QByteArray runtime = qgetenv("XDG_RUNTIME_DIR");
        if (runtime.isEmpty())
            return false;
        path = runtime + '/' + path;
    }
    sockaddr_un address{};
    // The path and its terminating zero must fit sun_path. The address is zero-initialised, so the
    // copy needs no terminator.
    if (size_t(path.size()) >= sizeof address.sun_path)
        return false;
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, path.constData(), size_t(path.size()));
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;
    const bool ok = ::connect(fd, reinterpret_cast<const sockaddr *>(&address), sizeof address) == 0;
    ::close(fd);
    return ok;
}

} // namespace

namespace GraphicalSession {

bool available()
{
    const QByteArray platform = qgetenv("QT_QPA_PLATFORM");
    if (!platform.isEmpty() && !platform.startsWith("xcb") && !platform.startsWith("wayland"))
        return true;
    // Either display kind is enough, whatever xcb or wayland platform was named.
    return waylandDisplayAnswers() || x11DisplayAnswers();
}

int reportMissing()
{
    std::fputs("Quorvel needs a graphical session: no X11 or Wayland display found\n", stderr);
    return 1;
}

} // namespace GraphicalSession
