/*
 * Sends popups through the freedesktop notification service on the session bus and routes the
 * user's responses back. initialize records the default action label and the response handler and
 * subscribes to ActionInvoked and NotificationClosed. show builds a Notify call and stores the
 * server's id against the caller's id in m_serverIds. The two slots map server ids back through
 * that table and ignore other programs' popups. A closed popup's entry is dropped, so its next
 * show makes a new popup.
 */
#include "platform/desktop_notifier.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusError>
#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QDBusPendingReply>

#include <QCoro/QCoroDBusPendingCall>

namespace {
const QString kService = QStringLiteral("org.freedesktop.Notifications");
const QString kPath = QStringLiteral("/org/freedesktop/Notifications");
const QString kInterface = QStringLiteral("org.freedesktop.Notifications");

// Sorts Notify failures into serviceMissing, where nothing usable answered, versus errors from a
// service that did answer.
bool meansNoService(const QDBusError &error)
{
    // The bus tried to start a notification daemon and could not (none installed, or one that
    // cannot run in this session).
    if (error.name().startsWith(QLatin1String("org.freedesktop.DBus.Error.Spawn.")))
        return true;
    switch (error.type()) {
    case QDBusError::ServiceUnknown:
    case QDBusError::NoReply:
    case QDBusError::Disconnected:
    case QDBusError::NoServer:
    case QDBusError::Timeout:
    case QDBusError::TimedOut:
        return true;
    default:
        return false;
    }
}
} // namespace

DesktopNotifier &DesktopNotifier::instance()
{
    static DesktopNotifier *notifier = new DesktopNotifier;
    return *notifier;
}

bool DesktopNotifier::initialize(const QString &defaultActionLabel,
                                 std::function<void(std::optional<QString>)> onResponse, QString *error)
{
    // Label and handler are replaced on every call, even one that then fails. The bus signals are
    // connected at most once, so repeated calls never deliver a response twice.
    m_defaultActionLabel = defaultActionLabel;
    m_onResponse = std::move(onResponse);
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        if (error)
            *error = QStringLiteral("no session bus: %1").arg(bus.lastError().message());
        return false;
    }
    if (!m_initialized) {
        bus.connect(kService, kPath, kInterface, QStringLiteral("ActionInvoked"), this,
                    SLOT(onActionInvoked(uint, QString)));
        bus.connect(kService, kPath, kInterface, QStringLiteral("NotificationClosed"), this,
                    SLOT(onNotificationClosed(uint, uint)));
    }
    m_initialized = true;
    return true;
}

QCoro::Task<DesktopNotifier::Outcome> DesktopNotifier::show(Notification n)
{
    Outcome outcome;
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        outcome.serviceMissing = true;
        outcome.error = QStringLiteral("no session bus");
        co_return outcome;
    }
    QVariantMap hints;
    // The urgency values 0 to 2 go out as a byte, the type the urgency hint takes.
    hints.insert(QStringLiteral("urgency"), QVariant::fromValue(uchar(n.urgency)));
    if (n.transient)
        hints.insert(QStringLiteral("transient"), true);
    if (n.silent) {
        hints.insert(QStringLiteral("suppress-sound"), true);
        hints.insert(QStringLiteral("sound-name"), QStringLiteral("silent"));
        hints.insert(QStringLiteral("sound-file"), QString());
        hints.insert(QStringLiteral("sound-enabled"), false);
    }
    // Actions go as a flat list of key, label pairs, always led by "default" with the label from
    // initialize.
    QStringList actions{QStringLiteral("default"), m_defaultActionLabel};
    for (const Action &action : n.actions)
        actions << action.key << action.label;
    QDBusMessage call = QDBusMessage::createMethodCall(kService, kPath, kInterface, QStringLiteral("Notify"));
    // The replaces id is 0 for a new popup. For example, the first show of id 7 sends 0 and the
    // server answers 42, so the next show of id 7 sends 42 and replaces that popup.
    call << n.appName << m_serverIds.value(n.id, 0u) << n.iconPath << n.title << n.text << actions << hints
         << qint32(n.expireTimeoutMs);
    // Limited to 5000 ms, so a service that never answers ends as an error that meansNoService
    // counts as missing.
    QDBusPendingReply<uint> reply = co_await bus.asyncCall(call, 5000);
    if (reply.isError()) {
        outcome.serviceMissing = meansNoService(reply.error());
        outcome.error = QStringLiteral("%1: %2").arg(reply.error().name(), reply.error().message());
        co_return outcome;
    }
    // Recorded so that later ActionInvoked and NotificationClosed signals with this server id can
    // be matched to the caller's id.
    m_serverIds.insert(n.id, reply.value());
    outcome.shown = true;
    co_return outcome;
}

void DesktopNotifier::onActionInvoked(uint serverId, const QString &actionKey)
{
    // Only our own popups: the signal is broadcast for every program's notifications.
    const int ours = m_serverIds.key(serverId, -1);
    if (ours < 0)
        return;
    // Extra buttons report their key with the caller's id. The default action goes to the response
    // handler with no payload.
    if (actionKey != QLatin1String("default"))
        emit actionInvoked(ours, actionKey);
    else if (m_onResponse)
        m_onResponse(std::nullopt);
}

void DesktopNotifier::onNotificationClosed(uint serverId, uint)
{
    const int ours = m_serverIds.key(serverId, -1);
    // Once the caller's id has no entry, showing it again sends 0 and the server makes a fresh
    // popup.
    if (ours >= 0)
        m_serverIds.remove(ours);
}
