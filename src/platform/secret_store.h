#pragma once

#include <QString>

#include <QCoro/QCoroTask>

#include <optional>

// Secrets in the desktop keyring (the Secret Service on the session bus), under the service
// name "Quorvel". Values are never logged. Every operation first asks the bus whether a
// keyring is running, so a desktop without one answers at once instead of waiting for D-Bus
// time-outs, and no keyring daemon is ever started on our behalf.
class SecretStore
{
public:
    SecretStore() = delete;

    static constexpr const char *serviceName = "Quorvel";

    // True when a Secret Service currently owns its name on the session bus.
    static QCoro::Task<bool> isAvailable();

    // The stored value; none when absent, when no keyring is running or when the read fails.
    static QCoro::Task<std::optional<QString>> read(const QString &key);
    // True once the keyring holds the value.
    static QCoro::Task<bool> write(const QString &key, const QString &value);
    // True when the keyring no longer holds the key (also when it never did).
    static QCoro::Task<bool> remove(const QString &key);
};
