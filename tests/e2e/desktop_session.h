#pragma once

#include "x_server.h"

#include <QProcess>
#include <QProcessEnvironment>
#include <QRect>
#include <QString>
#include <QTemporaryDir>

#include <memory>

// A small desktop for one test, made of real parts: Xorg with the dummy driver and the given
// monitors, a private session bus (which starts the accessibility bus on demand, and nothing
// else), openbox as window manager and dunst as notification daemon. Programs started with
// environment() see only this desktop: their own HOME, XDG directories and runtime directory.
class DesktopSession
{
public:
    static std::unique_ptr<DesktopSession> start(const QList<QRect> &monitors, QString *error);
    ~DesktopSession();
    DesktopSession(const DesktopSession &) = delete;
    DesktopSession &operator=(const DesktopSession &) = delete;

    XServer &x() { return *m_x; }
    QString busAddress() const { return m_busAddress; }
    QString home() const { return m_dir.path() + QStringLiteral("/home"); }
    QProcessEnvironment environment() const;

    // Runs a program on this desktop; true when it exits with status 0.
    bool run(const QString &program, const QStringList &args, QByteArray *out = nullptr) const;
    // What the notification daemon showed so far (summaries and bodies), newest last.
    QStringList notifications() const;

private:
    DesktopSession() = default;
    bool startBus(QString *error);
    bool startDaemon(QProcess &process, const QString &program, const QStringList &args, QString *error);

    QTemporaryDir m_dir;
    std::unique_ptr<XServer> m_x;
    QProcess m_bus;
    QProcess m_windowManager;
    QProcess m_notifications;
    QString m_busAddress;
};
