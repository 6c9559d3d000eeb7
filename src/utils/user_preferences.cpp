/*
 * Reads boolean choices from the shared preferences store through readBool, each with its own
 * default, and writes the start-with-system choice back. The coroutine wrappers finish without
 * suspending; they only give callers a task to await.
 */
#include "utils/user_preferences.h"

#include "platform/preferences_store.h"

bool UserPreferences::readBool(const QString &key, bool fallback)
{
    const QVariant v = PreferencesStore::instance().value(key);
    // Only a stored boolean counts; a text "false" or a number is not a choice the program made.
    if (v.typeId() != QMetaType::Bool)
        return fallback;
    return v.toBool();
}

QCoro::Task<bool> UserPreferences::notificationsEnabled()
{
    co_return readBool(QStringLiteral("notifications_enabled"), true);
}

QCoro::Task<bool> UserPreferences::soundEnabled()
{
    co_return readBool(QStringLiteral("sound_enabled"), true);
}

QCoro::Task<bool> UserPreferences::minimizeToTray()
{
    co_return readBool(QStringLiteral("minimize_to_tray"), true);
}

QCoro::Task<bool> UserPreferences::showTimerInTaskbar()
{
    co_return readBool(QStringLiteral("show_timer_in_taskbar"), true);
}

QCoro::Task<bool> UserPreferences::startWithSystem()
{
    co_return readBool(QStringLiteral("start_with_system"), false);
}

QCoro::Task<bool> UserPreferences::autoStartTimer()
{
    co_return readBool(QStringLiteral("auto_start_timer"), false);
}

QCoro::Task<> UserPreferences::setStartWithSystem(bool value)
{
    // Only the stored value changes here; this method registers nothing with the system session.
    PreferencesStore::instance().setValue(QStringLiteral("start_with_system"), value);
    co_return;
}
