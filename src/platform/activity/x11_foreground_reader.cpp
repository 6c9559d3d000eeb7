#include "platform/activity/x11_foreground_reader.h"

#include <QFile>

#include <cstdlib>
#include <memory>

namespace {

template<typename T>
using XcbReply = std::unique_ptr<T, decltype(&std::free)>;

template<typename T>
XcbReply<T> adopt(T *reply)
{
    return XcbReply<T>(reply, &std::free);
}

QByteArray readProc(uint32_t pid, const char *entry)
{
    QFile file(QStringLiteral("/proc/%1/%2").arg(pid).arg(QLatin1String(entry)));
    return file.open(QIODevice::ReadOnly) ? file.read(4096) : QByteArray();
}

QString processName(uint32_t pid)
{
    const QByteArray comm = readProc(pid, "comm").trimmed();
    // The kernel cuts names at 15 bytes; the program path in the command line has the rest.
    constexpr int kCommLength = 15;
    if (comm.size() == kCommLength) {
        const QByteArray argv0 = readProc(pid, "cmdline").split('\0').value(0);
        const QByteArray base = argv0.mid(argv0.lastIndexOf('/') + 1);
        if (base.startsWith(comm))
            return QString::fromUtf8(base);
    }
    return QString::fromUtf8(comm);
}

// Text of an 8-bit property; invalid UTF-8 becomes replacement characters, never an error.
QString textOf(const QByteArray &bytes, bool utf8)
{
    QByteArray value = bytes;
    const qsizetype nul = value.indexOf('\0');
    if (nul >= 0)
        value.truncate(nul);
    return utf8 ? QString::fromUtf8(value) : QString::fromLatin1(value);
}

} // namespace

X11ForegroundReader::X11ForegroundReader(xcb_connection_t *connection, xcb_window_t root)
    : m_connection(connection), m_root(root)
{
    m_netActiveWindow = intern("_NET_ACTIVE_WINDOW");
    m_netWmPid = intern("_NET_WM_PID");
    m_netWmName = intern("_NET_WM_NAME");
    m_utf8String = intern("UTF8_STRING");
}

xcb_atom_t X11ForegroundReader::intern(const char *name) const
{
    auto reply = adopt(xcb_intern_atom_reply(
        m_connection, xcb_intern_atom(m_connection, 0, uint16_t(strlen(name)), name), nullptr));
    return reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
}

std::optional<QByteArray> X11ForegroundReader::property(xcb_window_t window, xcb_atom_t atom,
                                                        xcb_atom_t type, bool *gone) const
{
    xcb_generic_error_t *error = nullptr;
    auto reply = adopt(xcb_get_property_reply(
        m_connection,
        xcb_get_property(m_connection, 0, window, atom, type, 0, kMaxPropertyBytes / 4),
        &error));
    if (error) {
        if (gone && (error->error_code == XCB_WINDOW || error->error_code == XCB_DRAWABLE))
            *gone = true;
        std::free(error);
        return std::nullopt;
    }
    if (!reply || reply->type == XCB_ATOM_NONE)
        return std::nullopt;
    const int bytes = xcb_get_property_value_length(reply.get());
    if (type != XCB_ATOM_ANY && reply->type != type)
        return std::nullopt;
    QByteArray value(static_cast<const char *>(xcb_get_property_value(reply.get())), bytes);
    if (reply->format == 8 && reply->bytes_after > 0 && !value.isEmpty()) {
        // Cut: drop a UTF-8 sequence left incomplete at the end.
        int i = int(value.size()) - 1;
        while (i > 0 && (uchar(value[i]) & 0xC0) == 0x80)
            --i;
        if (uchar(value[i]) >= 0xC0)
            value.truncate(i);
    }
    return value;
}

std::optional<xcb_window_t> X11ForegroundReader::activeWindow() const
{
    const auto value = property(m_root, m_netActiveWindow, XCB_ATOM_WINDOW);
    if (!value || value->size() < 4)
        return std::nullopt;
    xcb_window_t window;
    memcpy(&window, value->constData(), sizeof window);
    return window;
}

QString X11ForegroundReader::titleOf(xcb_window_t window, bool *gone) const
{
    if (auto name = property(window, m_netWmName, m_utf8String, gone); name && !name->isEmpty())
        return textOf(*name, true);
    xcb_generic_error_t *error = nullptr;
    auto reply = adopt(xcb_get_property_reply(
        m_connection,
        xcb_get_property(m_connection, 0, window, XCB_ATOM_WM_NAME, XCB_ATOM_ANY, 0,
                         kMaxPropertyBytes / 4),
        &error));
    if (error) {
        if (error->error_code == XCB_WINDOW)
            *gone = true;
        std::free(error);
        return {};
    }
    if (!reply || reply->format != 8)
        return {};
    const QByteArray bytes(static_cast<const char *>(xcb_get_property_value(reply.get())),
                           xcb_get_property_value_length(reply.get()));
    // STRING is Latin-1; UTF8_STRING and the ASCII part of COMPOUND_TEXT read as UTF-8.
    return textOf(bytes, reply->type != XCB_ATOM_STRING);
}

QString X11ForegroundReader::appOf(xcb_window_t window, bool *gone) const
{
    if (auto pid = property(window, m_netWmPid, XCB_ATOM_CARDINAL, gone); pid && pid->size() >= 4) {
        uint32_t value;
        memcpy(&value, pid->constData(), sizeof value);
        if (const QString name = processName(value); !name.isEmpty())
            return name;
    }
    // WM_CLASS is "instance\0Class\0": prefer the class.
    if (auto wmClass = property(window, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, gone)) {
        const QList<QByteArray> parts = wmClass->split('\0');
        if (parts.size() > 1 && !parts[1].isEmpty())
            return QString::fromLatin1(parts[1]);
        if (!parts.isEmpty() && !parts[0].isEmpty())
            return QString::fromLatin1(parts[0]);
    }
    return {};
}

ForegroundWindow X11ForegroundReader::namesOf(xcb_window_t window) const
{
    bool gone = false;
    ForegroundWindow names;
    const QString app = appOf(window, &gone);
    const QString title = gone ? QString() : titleOf(window, &gone);
    if (gone)
        return {};
    if (!app.isEmpty())
        names.app = app;
    names.title = title;
    return names;
}

bool X11ForegroundReader::isNameProperty(xcb_atom_t atom) const
{
    return atom == m_netWmName || atom == XCB_ATOM_WM_NAME || atom == XCB_ATOM_WM_CLASS
        || atom == m_netWmPid;
}
