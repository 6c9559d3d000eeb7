#pragma once

#include <QString>

#include <QCoro/QCoroTask>

// Start with the system: an XDG autostart desktop entry for this program. The file's existence
// is the state; writing it turns start-up on, deleting it turns it off.
class StartupManager
{
public:
    StartupManager() = delete;

    // True when the entry was written (enabled) or is absent afterwards (disabled).
    static QCoro::Task<bool> setStartWithSystem(bool enabled);
    static QCoro::Task<bool> isStartupEnabled();

    // "$XDG_CONFIG_HOME/autostart/quorvel.desktop" (XDG_CONFIG_HOME defaults to "$HOME/.config");
    // empty when neither gives an absolute directory.
    static QString entryPath();
    // The whole entry for the given executable.
    static QString desktopEntry(const QString &executable);
    // The program path as an "Exec" value: quoted and escaped by the desktop-entry rules when it
    // holds a reserved character, unchanged otherwise.
    static QString execValue(const QString &executable);

private:
    static bool writeLinuxStartup(bool enabled);
};
