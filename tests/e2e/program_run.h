#pragma once

#include <QPoint>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>

#include <memory>

class DesktopSession;

// The built quorvel program started on a desktop as a user starts it, watched from outside: its
// window through the X server (xdotool), its cost through /proc. QUORVEL_BENCH_PROGRAM names
// another build of the program to measure (an older one, for a comparison).
class ProgramRun
{
public:
    struct Cost
    {
        double cpuSeconds = -1;  // user and system time of every thread so far
        double residentMiB = -1; // everything resident, shared library pages included
        double privateMiB = -1;  // what only this process holds
    };

    explicit ProgramRun(const DesktopSession &desktop);
    ~ProgramRun();
    ProgramRun(const ProgramRun &) = delete;
    ProgramRun &operator=(const ProgramRun &) = delete;

    static QString builtProgram();

    bool start(const QProcessEnvironment &extra, QString *error);
    void stop();
    qint64 pid() const;
    bool running() const;
    QString output(); // everything the program printed so far

    Cost cost() const;
    // The `count` mappings holding most resident memory, "name MiB" joined by ", " (anonymous
    // memory as "[anon]"): where the resident size comes from.
    QString largestMappings(int count) const;

    // The program's window "Quorvel" once it is viewable, as xdotool names it; empty if none.
    QString waitForWindow(int timeoutMs);
    // The window's top-left corner on the screen.
    QPoint windowOrigin();
    bool clickAt(QPoint screenPoint);
    bool minimise();

private:
    bool xdotool(const QStringList &args, QByteArray *out = nullptr) const;

    const DesktopSession &m_desktop;
    std::unique_ptr<QProcess> m_process;
    QString m_output;
    QString m_window;
};
