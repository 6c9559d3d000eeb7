/*
 * Talks to Mutter's idle monitor over D-Bus without blocking. start() subscribes to WatchFired and
 * adds one idle watch for the threshold, keeping its id. When that watch fires, the source turns
 * idle and asks for a user-active watch. When that one fires, the source turns active again and
 * the id is cleared, so the next idle firing adds a fresh one. The destructor removes whichever
 * watch ids are still known.
 */
#include "platform/idle/mutter_idle_monitor.h"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>

namespace {

const QString kService = QStringLiteral("org.gnome.Mutter.IdleMonitor");
const QString kPath = QStringLiteral("/org/gnome/Mutter/IdleMonitor/Core");
const QString kInterface = QStringLiteral("org.gnome.Mutter.IdleMonitor");

QDBusMessage call(const QString &method)
{
    return QDBusMessage::createMethodCall(kService, kPath, kInterface, method);
}

} // namespace

MutterIdleMonitor::MutterIdleMonitor(const QDBusConnection &bus, QObject *parent) : IdleSource(parent), m_bus(bus) {}

MutterIdleMonitor::~MutterIdleMonitor()
{
    removeWatch(m_idleWatch);
    removeWatch(m_activeWatch);
}

void MutterIdleMonitor::start(std::chrono::milliseconds threshold)
{
    // Only the monitor itself may fire our watches.
    m_bus.connect(kService, kPath, kInterface, QStringLiteral("WatchFired"), this, SLOT(watchFired(uint)));
    QDBusMessage add = call(QStringLiteral("AddIdleWatch"));
    add << quint64(threshold.count());
    auto *watcher = new QDBusPendingCallWatcher(m_bus.asyncCall(add), this);
    // The reply carries the new watch id; an error reply becomes unavailable() with its message,
    // and ready() is then never emitted.
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher *w) {
        w->deleteLater();
        const QDBusPendingReply<uint> reply = *w;
        if (reply.isError()) {
            emit unavailable(reply.error().message());
            return;
        }
        m_idleWatch = reply.value();
        emit ready();
    });
}

void MutterIdleMonitor::watchFired(uint id)
{
    // Zero is the value of an id not yet known, so a zero must never match either field.
    if (id == 0)
        return;
    if (id == m_idleWatch) {
        setIdle(true);
        addUserActiveWatch();
    } else if (id == m_activeWatch) {
        m_activeWatch = 0; // fires once
        setIdle(false);
    }
}

void MutterIdleMonitor::addUserActiveWatch()
{
    // A known active watch is kept; a failed request leaves the id at 0, so the next idle firing
    // asks again.
    if (m_activeWatch)
        return;
    auto *watcher = new QDBusPendingCallWatcher(m_bus.asyncCall(call(QStringLiteral("AddUserActiveWatch"))), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher *w) {
        w->deleteLater();
        const QDBusPendingReply<uint> reply = *w;
        if (!reply.isError())
            m_activeWatch = reply.value();
    });
}

void MutterIdleMonitor::removeWatch(uint id)
{
    if (!id)
        return;
    QDBusMessage remove = call(QStringLiteral("RemoveWatch"));
    remove << id;
    // NoBlock sends without waiting for a reply, so the destructor does not stall on the bus.
    m_bus.call(remove, QDBus::NoBlock);
}
