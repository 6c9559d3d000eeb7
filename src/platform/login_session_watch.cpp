/*
 * Runs the process-wide watch of sleep and lock. start() connects the screen-saver signals on the
 * session bus at once, then launches a detached coroutine that subscribes to PrepareForSleep. That
 * coroutine finds this process's logind session, subscribes to its Lock and Unlock, and takes a
 * sleep delay lock. Lock state from both buses is merged in setLocked(), which signals only
 * changes.
 */
#include "platform/login_session_watch.h"

#include "common/log.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusPendingReply>

#include <QCoro/QCoroDBusPendingCall>

#include <unistd.h>

namespace {

const QString kLogin = QStringLiteral("org.freedesktop.login1");
const QString kManagerPath = QStringLiteral("/org/freedesktop/login1");
const QString kManager = QStringLiteral("org.freedesktop.login1.Manager");
const QString kSession = QStringLiteral("org.freedesktop.login1.Session");
const QString kScreenSaver = QStringLiteral("org.freedesktop.ScreenSaver");

// A call to logind's manager that leaves the event loop free (no introspection, no waiting).
QDBusPendingCall callManager(const QString &method, const QVariantList &arguments)
{
    QDBusMessage message = QDBusMessage::createMethodCall(kLogin, kManagerPath, kManager, method);
    message.setArguments(arguments);
    return QDBusConnection::systemBus().asyncCall(message);
}

} // namespace

LoginSessionWatch &LoginSessionWatch::instance()
{
    // Allocated and never freed, so it is never destroyed during static destruction at exit.
    static LoginSessionWatch *watch = new LoginSessionWatch;
    return *watch;
}

void LoginSessionWatch::start()
{
    if (m_started)
        return;
    m_started = true;

    // Screen lockers that speak the freedesktop interface announce it under either path.
    QDBusConnection session = QDBusConnection::sessionBus();
    // An empty service name accepts the signal from any sender on that path.
    for (const QString &path : {QStringLiteral("/org/freedesktop/ScreenSaver"), QStringLiteral("/ScreenSaver")})
        session.connect(QString(), path, kScreenSaver, QStringLiteral("ActiveChanged"), this, SLOT(onScreenSaverActive(bool)));

    // The empty continuation only lets the task run to completion on the event loop; start()
    // returns before any system bus reply.
    QCoro::connect(watchSystemBus(), this, [] {});
}

QCoro::Task<> LoginSessionWatch::watchSystemBus()
{
    QDBusConnection system = QDBusConnection::systemBus();
    if (!system.isConnected()) {
        logLine(lcPlatform, QStringLiteral("No system bus (%1): the timer will not pause when the computer sleeps")
                                .arg(system.lastError().message()));
        co_return;
    }
    system.connect(kLogin, kManagerPath, kManager, QStringLiteral("PrepareForSleep"), this, SLOT(onPrepareForSleep(bool)));
    // Lock and Unlock are heard only once the session path is known; an empty path leaves just the
    // screen saver.
    const QString path = co_await sessionPath();
    if (!path.isEmpty()) {
        system.connect(kLogin, path, kSession, QStringLiteral("Lock"), this, SLOT(onLock()));
        system.connect(kLogin, path, kSession, QStringLiteral("Unlock"), this, SLOT(onUnlock()));
    }
    co_await takeSleepDelay();
}

QCoro::Task<QString> LoginSessionWatch::sessionPath() const
{
    // Built before the co_await: g++ 12 cannot keep a literal's array across it.
    const QDBusPendingCall pidCall = callManager(QStringLiteral("GetSessionByPID"), {quint32(::getpid())});
    const QDBusPendingReply<QDBusObjectPath> byPid = co_await pidCall;
    if (byPid.isValid())
        co_return byPid.value().path();
    // A program started outside the session's process tree (a service, a terminal multiplexer).
    const QString id = qEnvironmentVariable("XDG_SESSION_ID");
    if (id.isEmpty())
        co_return QString();
    const QDBusPendingCall idCall = callManager(QStringLiteral("GetSession"), {id});
    const QDBusPendingReply<QDBusObjectPath> byId = co_await idCall;
    co_return byId.isValid() ? byId.value().path() : QString();
}

QCoro::Task<> LoginSessionWatch::takeSleepDelay()
{
    // A delay-mode sleep inhibitor: logind returns a file descriptor and holds off suspend while
    // it stays open.
    const QDBusPendingCall call = callManager(QStringLiteral("Inhibit"), {QStringLiteral("sleep"), QStringLiteral("Quorvel"),
                                                                          QStringLiteral("Pausing the running timer"), QStringLiteral("delay")});
    const QDBusPendingReply<QDBusUnixFileDescriptor> lock = co_await call;
    if (lock.isValid())
        m_sleepDelay = lock.value();
    else
        logLine(lcPlatform, QStringLiteral("Cannot delay sleep (%1): the timer pauses when the computer wakes")
                                .arg(lock.error().message()));
}

void LoginSessionWatch::onPrepareForSleep(bool sleeping)
{
    if (!sleeping) {
        // The lock was dropped before sleeping, so a new one is requested for the next sleep;
        // wokeUp() is emitted without waiting for it.
        QCoro::connect(takeSleepDelay(), this, [] {});
        emit wokeUp();
        return;
    }
    // Emitted before the lock is dropped, so connected slots run while sleep is still held off.
    emit preparingForSleep();
    m_sleepDelay = QDBusUnixFileDescriptor(); // closes our copy: the machine may sleep now
}

void LoginSessionWatch::onLock()
{
    setLocked(true);
}

void LoginSessionWatch::onUnlock()
{
    setLocked(false);
}

void LoginSessionWatch::onScreenSaverActive(bool active)
{
    setLocked(active);
}

void LoginSessionWatch::setLocked(bool locked)
{
    // Both buses may report the same state again; only a real change is signalled.
    if (m_locked == locked)
        return;
    m_locked = locked;
    emit lockedChanged(locked);
}
