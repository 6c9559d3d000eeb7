#pragma once

#include "platform/activity/activity_tally.h"

#include <QObject>
#include <QString>

// The foreground application and its window title, as the desktop names them.
struct ForegroundWindow
{
    QString app = QStringLiteral("Unknown");
    QString title = QStringLiteral("Unknown");

    bool operator==(const ForegroundWindow &) const = default;
};

// What one screenshot interval reports of activity: the counts and the window in front.
struct ActivitySample
{
    ActivityCounts counts;
    QString activeApp;
    QString activeWindow;
};

// One way of watching input system-wide (an X11 session, or evdev devices on Wayland).
// Lives on the event loop; counts arrive from the backend's own sources there.
class ActivityBackend : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;

    // Whether watching can start for this user. On false, error holds why in a line a user
    // can act on; it contains "permission" when joining a group or granting access would help.
    virtual bool checkPermissions(QString *error) = 0;
    virtual bool start(QString *error) = 0;
    // Names the foreground window without watching input, where the desktop tells any program
    // (a KWin script, foreign-toplevel management); false where names come only with the input.
    // stop() ends it too.
    virtual bool startWindowNames() { return false; }
    virtual void stop() = 0;
    virtual bool isRunning() const = 0;

    ActivityCounts counts() const { return m_tally.counts(); }
    void resetCounts() { m_tally.reset(); }
    ForegroundWindow foreground() const { return m_foreground; }

signals:
    // Counts changed; emitted at most once per batch of input read.
    void countsChanged();
    void foregroundChanged(const ForegroundWindow &window);

protected:
    void setForeground(const ForegroundWindow &window)
    {
        if (window == m_foreground)
            return;
        m_foreground = window;
        emit foregroundChanged(window);
    }

    ActivityTally m_tally;

private:
    ForegroundWindow m_foreground;
};
