#pragma once

#include <QString>

#include <QCoro/QCoroTask>

// Typed, defaulted access to the user's local choices in the preferences store.
// A key that is absent or holds something other than a boolean reads as its default.
class UserPreferences
{
public:
    UserPreferences() = delete;

    static QCoro::Task<bool> notificationsEnabled(); // default true
    static QCoro::Task<bool> soundEnabled();         // Silent Mode; default true
    static QCoro::Task<bool> minimizeToTray();       // default true
    static QCoro::Task<bool> showTimerInTaskbar();   // default true
    static QCoro::Task<bool> startWithSystem();      // default false
    static QCoro::Task<bool> autoStartTimer();       // default false
    static QCoro::Task<> setStartWithSystem(bool value);

    static bool readBool(const QString &key, bool fallback);
};
