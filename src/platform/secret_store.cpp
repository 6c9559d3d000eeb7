#include "platform/secret_store.h"

#include "common/log.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCall>

#include <QCoro/QCoroDBus>
#include <QCoro/QCoroSignal>

#include <qt6keychain/keychain.h>

#include <memory>

namespace {

const QString secretServiceName = QStringLiteral("org.freedesktop.secrets");

// The bus daemon answers at once; a bus that does not answer this quickly is broken.
constexpr int probeTimeoutMs = 1000;

QString jobError(const QKeychain::Job &job)
{
    return QStringLiteral("%1 (code %2)").arg(job.errorString()).arg(static_cast<int>(job.error()));
}

// Deleted from the event loop: the job is still inside its finished() signal when we read it.
struct LaterDeleter
{
    void operator()(QObject *o) const { o->deleteLater(); }
};
template<typename J>
using JobPtr = std::unique_ptr<J, LaterDeleter>;

template<typename J>
JobPtr<J> makeJob(const QString &key)
{
    JobPtr<J> job(new J(QLatin1String(SecretStore::serviceName)));
    job->setAutoDelete(false);
    job->setKey(key);
    return job;
}

QCoro::Task<> finish(QKeychain::Job *job)
{
    job->start(); // runs from the event loop, so the wait below is in place before it can finish
    co_await qCoro(job, &QKeychain::Job::finished);
}

} // namespace

QCoro::Task<bool> SecretStore::isAvailable()
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        co_return false;
    // Only a running keyring counts: asking the Secret Service itself would make the bus start
    // one, which may then wait for a password prompt nobody answers.
    QDBusMessage ask = QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.DBus"),
                                                      QStringLiteral("/org/freedesktop/DBus"),
                                                      QStringLiteral("org.freedesktop.DBus"),
                                                      QStringLiteral("NameHasOwner"));
    ask << secretServiceName;
    const QDBusMessage reply = co_await bus.asyncCall(ask, probeTimeoutMs);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
        co_return false;
    co_return reply.arguments().constFirst().toBool();
}

QCoro::Task<std::optional<QString>> SecretStore::read(const QString &key)
{
    const bool available = co_await isAvailable();
    if (!available)
        co_return std::nullopt;
    const auto job = makeJob<QKeychain::ReadPasswordJob>(key);
    co_await finish(job.get());
    if (job->error() == QKeychain::EntryNotFound)
        co_return std::nullopt;
    if (job->error() != QKeychain::NoError) {
        logLine(lcPlatform, QStringLiteral("Keyring read of \"%1\": %2").arg(key, jobError(*job)));
        co_return std::nullopt;
    }
    co_return job->textData();
}

QCoro::Task<bool> SecretStore::write(const QString &key, const QString &value)
{
    const bool available = co_await isAvailable();
    if (!available)
        co_return false;
    const auto job = makeJob<QKeychain::WritePasswordJob>(key);
    job->setTextData(value);
    co_await finish(job.get());
    if (job->error() != QKeychain::NoError) {
        logLine(lcPlatform, QStringLiteral("Keyring write of \"%1\": %2").arg(key, jobError(*job)));
        co_return false;
    }
    co_return true;
}

QCoro::Task<bool> SecretStore::remove(const QString &key)
{
    const bool available = co_await isAvailable();
    if (!available)
        co_return false;
    const auto job = makeJob<QKeychain::DeletePasswordJob>(key);
    co_await finish(job.get());
    if (job->error() != QKeychain::NoError && job->error() != QKeychain::EntryNotFound) {
        logLine(lcPlatform, QStringLiteral("Keyring removal of \"%1\": %2").arg(key, jobError(*job)));
        co_return false;
    }
    co_return true;
}
