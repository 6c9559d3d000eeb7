#include "platform/activity/wayland_activity_backend.h"

#include "common/log.h"
#include "platform/activity/evdev_device_probe.h"
#include "platform/activity/evdev_reader.h"
#include "platform/activity/kwin_foreground_reader.h"

#include <cerrno>
#include <unistd.h>

WaylandActivityBackend::WaylandActivityBackend(const QString &deviceDirectory, QObject *parent)
    : ActivityBackend(parent), m_directory(deviceDirectory)
{
    connect(&m_directory, &EvdevDeviceDirectory::deviceAppeared, this, [this](const QString &path) {
        if (m_running && !m_readers.contains(path) && addDevice(path))
            logLine(lcActivity, QStringLiteral("System-wide activity: input device added (%1)").arg(path));
    });
    connect(&m_directory, &EvdevDeviceDirectory::deviceRemoved, this, &WaylandActivityBackend::removeDevice);
    connect(&m_foregroundReader, &WaylandForegroundReader::foregroundChanged, this, &WaylandActivityBackend::setForeground);
}

WaylandActivityBackend::~WaylandActivityBackend()
{
    stop();
}

QString WaylandActivityBackend::noDeviceError(bool denied) const
{
    if (denied)
        return QStringLiteral("Input device permission denied: no keyboard or pointer under %1 can be read "
                              "(join the \"input\" group and sign in again)")
            .arg(m_directory.path());
    if (!m_directory.exists())
        return QStringLiteral("Input device permission unavailable: %1 does not exist").arg(m_directory.path());
    return QStringLiteral("Input device permission unavailable: no keyboard or pointer under %1")
        .arg(m_directory.path());
}

bool WaylandActivityBackend::checkPermissions(QString *error)
{
    if (m_running)
        return true;
    bool denied = false;
    for (const QString &path : m_directory.devices()) {
        const EvdevDevice device = EvdevDevice::open(path);
        if (device.fd >= 0) {
            ::close(device.fd);
            return true;
        }
        denied = denied || device.error == EACCES || device.error == EPERM;
    }
    *error = noDeviceError(denied);
    return false;
}

bool WaylandActivityBackend::start(QString *error)
{
    if (m_running)
        return true;
    bool denied = false;
    for (const QString &path : m_directory.devices()) {
        if (!addDevice(path)) {
            const int code = errno;
            denied = denied || code == EACCES || code == EPERM;
        }
    }
    if (m_readers.isEmpty()) {
        *error = noDeviceError(denied);
        return false;
    }
    m_running = true;
    if (!m_directory.watch())
        logLine(lcActivity, QStringLiteral("System-wide activity: cannot watch %1 for new devices").arg(m_directory.path()));
    startWindowNames();
    return true;
}

bool WaylandActivityBackend::startWindowNames()
{
    if (m_namingWindows)
        return m_windowNamesKnown;
    m_namingWindows = true;
    QString why;
    m_windowNamesKnown = m_foregroundReader.start({}, &why);
    if (!m_windowNamesKnown)
        logLine(lcActivity, QStringLiteral("System-wide activity: window names unavailable (%1)").arg(why));
    // KWin lists no toplevels to clients; a script of ours tells the active window instead.
    if (qEnvironmentVariable("XDG_CURRENT_DESKTOP").split(QLatin1Char(':')).contains(QStringLiteral("KDE"), Qt::CaseInsensitive)) {
        m_kwinForeground = std::make_unique<KWinForegroundReader>();
        connect(m_kwinForeground.get(), &KWinForegroundReader::foregroundChanged, this, &WaylandActivityBackend::setForeground);
        if (m_kwinForeground->start(&why))
            m_windowNamesKnown = true;
        else
            logLine(lcActivity, QStringLiteral("System-wide activity: KWin window names unavailable (%1)").arg(why));
    }
    return m_windowNamesKnown;
}

void WaylandActivityBackend::stop()
{
    m_running = false;
    m_namingWindows = m_windowNamesKnown = false;
    m_foregroundReader.stop();
    m_kwinForeground.reset();
    m_directory.unwatch();
    qDeleteAll(m_readers);
    m_readers.clear();
}

bool WaylandActivityBackend::addDevice(const QString &path)
{
    const EvdevDevice device = EvdevDevice::open(path);
    if (device.fd < 0) {
        errno = device.error;
        return false;
    }
    auto *reader = new EvdevReader(device.fd, &m_tally, this);
    connect(reader, &EvdevReader::counted, this, &ActivityBackend::countsChanged);
    connect(reader, &EvdevReader::closed, this, [this, path] { removeDevice(path); });
    m_readers.insert(path, reader);
    return true;
}

void WaylandActivityBackend::removeDevice(const QString &path)
{
    if (EvdevReader *reader = m_readers.take(path)) {
        reader->deleteLater(); // may be inside its own signal
        logLine(lcActivity, QStringLiteral("System-wide activity: input device removed (%1)").arg(path));
    }
}
