#pragma once

#include <QDBusUnixFileDescriptor>
#include <QObject>
#include <QString>

#include <QCoro/QCoroTask>

// The machine's sleep and the screen's lock, as the login session tells them: logind's
// PrepareForSleep and the session's Lock/Unlock on the system bus, and the screen saver's
// ActiveChanged (org.freedesktop.ScreenSaver) on the session bus. While watching, a delay lock
// holds the machine's sleep until the program has answered preparingForSleep (logind waits at
// most its InhibitDelayMaxSec). Without a system bus it says so once in the log; the screen
// saver is still heard.
class LoginSessionWatch : public QObject
{
    Q_OBJECT
public:
    static LoginSessionWatch &instance();

    void start(); // connects to both buses; once

signals:
    // The machine goes to sleep as soon as the slots connected here have run.
    void preparingForSleep();
    void wokeUp();
    void lockedChanged(bool locked);

private slots:
    void onPrepareForSleep(bool sleeping);
    void onLock();
    void onUnlock();
    void onScreenSaverActive(bool active);

private:
    LoginSessionWatch() = default;
    QCoro::Task<> watchSystemBus();
    QCoro::Task<> takeSleepDelay();
    QCoro::Task<QString> sessionPath() const;
    void setLocked(bool locked);

    bool m_started = false;
    bool m_locked = false;
    QDBusUnixFileDescriptor m_sleepDelay; // closing it lets the machine sleep
};
