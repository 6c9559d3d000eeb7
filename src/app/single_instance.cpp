/*
 * Lets only one instance run per user session. claim() uses the session bus when connected: it
 * owns a well-known name, and if another process has it, it calls that one's Activate over D-Bus.
 * With no bus it falls back to an exclusive lock file and a local socket under $XDG_RUNTIME_DIR,
 * named after the display so each display gets its own instance. The first instance serves later
 * starts by running the onActivate callback, whether the request came over D-Bus or the socket.
 */
#include "app/single_instance.h"

#include "common/log.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusReply>
#include <QDir>
#include <QFile>
#include <QLocalServer>
#include <QLocalSocket>

namespace {

// Bounds every wait for the running instance, so a hung first instance delays a second start by
// seconds rather than forever.
constexpr int kAskTimeoutMs = 5000;
// The server matches the trimmed word anywhere in the bytes it reads, so the newline is not
// required by the listener.
const QByteArray kActivateRequest = "activate\n";

// The user's session is its display: two displays of one user are two sessions.
QString sessionKey()
{
    QString display = qEnvironmentVariable("WAYLAND_DISPLAY");
    if (display.isEmpty())
        display = qEnvironmentVariable("DISPLAY");
    QString key;
    for (const QChar c : std::as_const(display))
        key += c.isLetterOrNumber() ? c : QLatin1Char('_');
    return key.isEmpty() ? QStringLiteral("none") : key;
}

} // namespace

SingleInstance::SingleInstance(std::function<void()> onActivate, QObject *parent)
    : QObject(parent), m_onActivate(std::move(onActivate))
{
}

SingleInstance::~SingleInstance() = default;

SingleInstance::Claim SingleInstance::claim()
{
    // A connected bus decides the method: if the bus then fails to answer, the result is unchecked
    // and the socket path is not tried.
    if (QDBusConnection::sessionBus().isConnected())
        return claimOnBus();
    return claimLocally();
}

void SingleInstance::Activate(const QVariantMap &)
{
    logLine(lcApp, QStringLiteral("Quorvel was started again: showing the window"));
    if (m_onActivate)
        m_onActivate();
}

// The object is exported before the name is requested, so a second start that sends Activate as
// soon as the name appears finds it. DontQueueService makes a losing start fail at once instead of
// waiting in line for the name.
SingleInstance::Claim SingleInstance::claimOnBus()
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    const QString name = QString::fromLatin1(busName);
    bus.registerObject(QString::fromLatin1(objectPath), this, QDBusConnection::ExportScriptableSlots);
    const QDBusReply<QDBusConnectionInterface::RegisterServiceReply> reply = bus.interface()->registerService(
        name, QDBusConnectionInterface::DontQueueService, QDBusConnectionInterface::DontAllowReplacement);
    if (reply.isValid() && reply.value() == QDBusConnectionInterface::ServiceRegistered)
        return Claim::first;
    // The export was only for the winner; the object path is released again before this process
    // asks the owner and exits.
    bus.unregisterObject(QString::fromLatin1(objectPath));
    if (!reply.isValid()) {
        logLine(lcApp, QStringLiteral("Cannot check for another running Quorvel: ") + reply.error().message());
        return Claim::unchecked;
    }
    QDBusMessage ask = QDBusMessage::createMethodCall(name, QString::fromLatin1(objectPath),
                                                      QStringLiteral("org.freedesktop.Application"), QStringLiteral("Activate"));
    ask << QVariantMap();
    // Blocks for up to kAskTimeoutMs; the result is alreadyRunning whether or not the owner
    // answered, because the name is taken either way.
    const QDBusMessage answer = bus.call(ask, QDBus::Block, kAskTimeoutMs);
    if (answer.type() == QDBusMessage::ErrorMessage)
        logLine(lcApp, QStringLiteral("Quorvel is already running and did not answer: ") + answer.errorMessage());
    else
        logLine(lcApp, QStringLiteral("Quorvel is already running: its window was asked to show"));
    return Claim::alreadyRunning;
}

SingleInstance::Claim SingleInstance::claimLocally()
{
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (runtime.isEmpty() || !QDir(runtime).exists()) {
        logLine(lcApp, QStringLiteral("Cannot check for another running Quorvel: no session bus and no XDG_RUNTIME_DIR"));
        return Claim::unchecked;
    }
    const QString dir = runtime + QStringLiteral("/quorvel");
    QDir().mkpath(dir);
    // Owner-only permissions on the directory keep other users away from the lock and socket.
    QFile::setPermissions(dir, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    const QString base = dir + QStringLiteral("/instance-") + sessionKey();
    const QString socketPath = base + QStringLiteral(".socket");
    QString error;
    // Holding the lock marks the first instance; m_lock keeps it for as long as this object lives.
    if (!m_lock.tryLock(base + QStringLiteral(".lock"), &error)) {
        QLocalSocket socket;
        socket.connectToServer(socketPath);
        const bool told = socket.waitForConnected(kAskTimeoutMs) && socket.write(kActivateRequest) == kActivateRequest.size()
                          && socket.waitForBytesWritten(kAskTimeoutMs);
        logLine(lcApp, told ? QStringLiteral("Quorvel is already running: its window was asked to show")
                            : QStringLiteral("Quorvel is already running and did not answer: ") + socket.errorString());
        return Claim::alreadyRunning;
    }
    // The lock is ours: a socket left by a killed instance is stale.
    QLocalServer::removeServer(socketPath);
    m_server = std::make_unique<QLocalServer>();
    m_server->setSocketOptions(QLocalServer::UserAccessOption);
    // A failed listen still returns first: this process keeps the lock and runs, but later starts
    // cannot reach it.
    if (!m_server->listen(socketPath)) {
        logLine(lcApp, QStringLiteral("Cannot listen for later starts of Quorvel: ") + m_server->errorString());
        return Claim::first;
    }
    connect(m_server.get(), &QLocalServer::newConnection, this, [this] {
        // Drains every pending connection, since one newConnection signal can stand for several
        // clients; each socket deletes itself on disconnect.
        while (QLocalSocket *socket = m_server->nextPendingConnection()) {
            connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
            connect(socket, &QLocalSocket::readyRead, this, [this, socket] {
                if (socket->readAll().contains(kActivateRequest.trimmed()))
                    Activate({});
            });
        }
    });
    return Claim::first;
}
