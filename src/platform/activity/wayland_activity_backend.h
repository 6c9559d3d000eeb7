#pragma once

#include "platform/activity/activity_backend.h"
#include "platform/activity/evdev_device_directory.h"
#include "platform/activity/wayland_foreground_reader.h"

#include <QHash>

#include <memory>

class KWinForegroundReader;
class EvdevReader;

// System-wide input on a Wayland session, where the compositor shares no input: the
// keyboards and pointers under /dev/input read through evdev (needs membership of the
// "input" group), devices plugged in later included.
class WaylandActivityBackend : public ActivityBackend
{
    Q_OBJECT
public:
    explicit WaylandActivityBackend(const QString &deviceDirectory = QStringLiteral("/dev/input"),
                                    QObject *parent = nullptr);
    ~WaylandActivityBackend() override;

    bool checkPermissions(QString *error) override;
    bool start(QString *error) override;
    bool startWindowNames() override;
    void stop() override;
    bool isRunning() const override { return m_running; }

    int openDeviceCount() const { return int(m_readers.size()); }

    // Foreground names from a compositor that lists its toplevels, or from KWin through our
    // script on KDE Plasma; "Unknown" otherwise.
    const WaylandForegroundReader &foregroundReader() const { return m_foregroundReader; }

private:
    bool addDevice(const QString &path);
    void removeDevice(const QString &path);
    QString noDeviceError(bool denied) const;

    EvdevDeviceDirectory m_directory;
    WaylandForegroundReader m_foregroundReader;
    std::unique_ptr<KWinForegroundReader> m_kwinForeground;
    QHash<QString, EvdevReader *> m_readers;
    bool m_running = false;
    bool m_namingWindows = false;
    bool m_windowNamesKnown = false; // a reader of window names started
};
