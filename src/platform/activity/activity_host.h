#pragma once

#include "platform/activity/activity_backend.h"
#include "platform/activity_channel.h"

#include <QObject>
#include <QProcessEnvironment>
#include <QVariant>

#include <memory>

// The host side of the program's activity channel: answers "checkPermissions",
// "startTracking", "stopTracking", "getActivityData" and "resetCounters" from a system-wide
// backend, and reports "onActivityUpdate" and "onWindowChange" back. Without a backend
// (a platform with neither X11 nor Wayland) every call fails as not implemented.
class ActivityHost : public QObject, public ActivityChannelHost
{
    Q_OBJECT
public:
    enum class BackendKind { None, X11, Wayland };
    // X11 on an X11 session; evdev on a Wayland session, also when the program itself runs
    // through the compositor's X11 server (there X11 only sees input to X11 windows).
    static BackendKind chooseBackend(const QString &platformName, const QProcessEnvironment &environment);
    static std::unique_ptr<ActivityBackend> createBackend(BackendKind kind);

    // A host for this session (backend chosen from the platform the program runs on),
    // registered on the program's activity channel for as long as parent lives.
    static ActivityHost *install(QObject *parent);

    // Reports to the program go over the channel (and out as hostCall).
    explicit ActivityHost(std::unique_ptr<ActivityBackend> backend, QObject *parent = nullptr);
    ~ActivityHost() override;

    // Registers on / leaves the program's activity channel.
    void attach();
    void detach();

    ChannelReply answer(const QString &method);
    QCoro::Task<ChannelReply> handleMethodCall(QString method, QVariant argument) override;

    ActivityBackend *backend() const { return m_backend.get(); }

signals:
    // A call from the host to the program ("onActivityUpdate", "onWindowChange").
    void hostCall(const QString &method, const QVariant &argument);

private:
    QVariantMap activityData() const;
    void reportCounts();

    std::unique_ptr<ActivityBackend> m_backend;
    bool m_attached = false;
};
