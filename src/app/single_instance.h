#pragma once

#include <QObject>
#include <QString>
#include <QVariantMap>

#include <functional>
#include <memory>

#include "platform/file_lock.h"

class QLocalServer;

// One Quorvel per user session. The first start owns a unique name on the session bus (or, with
// no bus, a lock and a local socket under $XDG_RUNTIME_DIR); a later start asks that one to show
// its window and ends.
class SingleInstance : public QObject
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Application")
public:
    enum class Claim { first, alreadyRunning, unchecked };

    // onActivate runs in the first instance whenever another start asks for its window.
    explicit SingleInstance(std::function<void()> onActivate, QObject *parent = nullptr);
    ~SingleInstance() override;

    Claim claim();

    static constexpr const char *busName = "io.github.quorvel.Quorvel";
    static constexpr const char *objectPath = "/io/github/quorvel/Quorvel";

public slots:
    Q_SCRIPTABLE void Activate(const QVariantMap &platformData);

private:
    Claim claimOnBus();
    Claim claimLocally();

    std::function<void()> m_onActivate;
    ExclusiveFileLock m_lock;
    std::unique_ptr<QLocalServer> m_server;
};
