#pragma once

#include "platform/idle/idle_source.h"

#include <QDBusConnection>

// GNOME's org.gnome.Mutter.IdleMonitor on the session bus (no permission needed): an idle watch
// for the threshold, and after each time it fires a one-shot watch for the next input.
class MutterIdleMonitor : public IdleSource
{
    Q_OBJECT
public:
    explicit MutterIdleMonitor(const QDBusConnection &bus = QDBusConnection::sessionBus(), QObject *parent = nullptr);
    ~MutterIdleMonitor() override;

    void start(std::chrono::milliseconds threshold) override;
    QString name() const override { return QStringLiteral("Mutter idle monitor"); }

private slots:
    void watchFired(uint id);

private:
    void addUserActiveWatch();
    void removeWatch(uint id);

    QDBusConnection m_bus;
    uint m_idleWatch = 0;
    uint m_activeWatch = 0;
};
