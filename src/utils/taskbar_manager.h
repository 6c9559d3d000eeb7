#pragma once

#include <QCoro/QCoroTask>

#include <optional>

// The session on the program's dock or taskbar entry, through the com.canonical.Unity.LauncherEntry
// signal that docks (Dash to Dock, Plasma's task manager, Plank) listen for. A signal, not a call:
// no dock listening is no failure.
class TaskbarManager
{
public:
    TaskbarManager() = delete;

    // progress: 0..1 through the current screenshot interval (none hides the bar);
    // keptUploads: screenshots waiting for the server, shown as a count when above zero.
    static void showSession(std::optional<double> progress, int keptUploads);
    // Hides the bar and the count; awaited by the engine when a session stops.
    static QCoro::Task<> clearTaskbarProgress();

    static constexpr const char *appUri = "application://quorvel.desktop";
    static constexpr const char *objectPath = "/com/canonical/unity/launcherentry/quorvel";
};
