#pragma once

#include <QObject>
#include <QProcessEnvironment>
#include <QString>

#include <chrono>
#include <memory>

// One way of learning from the desktop itself that the user left keyboard and pointer alone for a
// while and came back, without reading input devices (no `input` group needed).
class IdleSource : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;

    // Starts watching for `threshold` without input; answers with ready() or unavailable().
    virtual void start(std::chrono::milliseconds threshold) = 0;
    virtual QString name() const = 0; // for the log
    bool isIdle() const { return m_idle; }

signals:
    void ready();
    void unavailable(const QString &reason);
    void idle();   // no input for the threshold
    void active(); // input again after idle()

protected:
    void setIdle(bool idle)
    {
        if (idle == m_idle)
            return;
        m_idle = idle;
        if (idle)
            emit this->idle();
        else
            emit active();
    }

private:
    bool m_idle = false;
};

// The source this session offers: Mutter's idle monitor on GNOME, the compositor's idle protocol
// on other Wayland desktops (KWin, wlroots); null elsewhere (X11 has its own).
std::unique_ptr<IdleSource> idleSourceForSession(const QProcessEnvironment &environment);
