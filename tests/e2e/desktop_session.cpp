#include "desktop_session.h"

#include "child_process.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStandardPaths>
#include <QTest>

namespace {

// Only the accessibility bus can be started on demand: no keyring, portal or second
// notification daemon may appear by activation.
const char busConfig[] = R"(<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:tmpdir=%1</listen>
  <auth>EXTERNAL</auth>
  <servicedir>%2</servicedir>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
)";

const char a11yService[] = "[D-BUS Service]\nName=org.a11y.Bus\nExec=/usr/libexec/at-spi-bus-launcher\n";

bool writeFile(const QString &path, const QByteArray &data)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(data) == data.size();
}


} // namespace

std::unique_ptr<DesktopSession> DesktopSession::start(const QList<QRect> &monitors, QString *error)
{
    std::unique_ptr<DesktopSession> session(new DesktopSession);
    if (!session->m_dir.isValid()) {
        *error = QStringLiteral("no temporary directory");
        return nullptr;
    }
    const QString root = session->m_dir.path();
    for (const char *dir : {"home", "home/.config", "home/.local/share", "home/.cache", "runtime", "bus", "services"})
        QDir().mkpath(root + QLatin1Char('/') + QLatin1String(dir));
    QFile::setPermissions(root + QStringLiteral("/runtime"), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);

    session->m_x = XServer::startDummy(error);
    if (!session->m_x)
        return nullptr;
    if (!session->m_x->setLayout(monitors, error))
        return nullptr;
    if (!session->startBus(error))
        return nullptr;
    if (!session->startDaemon(session->m_windowManager, QStringLiteral("openbox"), {QStringLiteral("--sm-disable")}, error))
        return nullptr;
    // The window manager is ready once it names its check window on the root.
    const bool managed = QTest::qWaitFor([&] {
        QByteArray out;
        return session->run(QStringLiteral("xprop"), {QStringLiteral("-root"), QStringLiteral("_NET_SUPPORTING_WM_CHECK")}, &out)
            && out.contains("window id");
    }, 10000);
    if (!managed) {
        *error = QStringLiteral("openbox did not take over the screen");
        return nullptr;
    }
    if (!session->startDaemon(session->m_notifications, QStringLiteral("dunst"), {}, error))
        return nullptr;
    QDBusConnection bus = QDBusConnection::connectToBus(session->m_busAddress, QStringLiteral("desktop-%1").arg(quintptr(session.get())));
    const bool notifying = QTest::qWaitFor([&] {
        return bus.interface()->isServiceRegistered(QStringLiteral("org.freedesktop.Notifications")).value();
    }, 10000);
    QDBusConnection::disconnectFromBus(bus.name());
    if (!notifying) {
        *error = QStringLiteral("dunst did not take the notification service: %1").arg(QString::fromUtf8(session->m_notifications.readAll()));
        return nullptr;
    }
    return session;
}

DesktopSession::~DesktopSession()
{
    stopChildProcess(m_notifications);
    stopChildProcess(m_windowManager);
    // The accessibility bus launcher and its bus end with the session bus they belong to.
    stopChildProcess(m_bus);
}

bool DesktopSession::startBus(QString *error)
{
    const QString root = m_dir.path();
    if (!writeFile(root + QStringLiteral("/services/org.a11y.Bus.service"), a11yService)
        || !writeFile(root + QStringLiteral("/bus.conf"),
                      QString::fromLatin1(busConfig).arg(root + QStringLiteral("/bus"), root + QStringLiteral("/services")).toUtf8())) {
        *error = QStringLiteral("cannot write the bus configuration");
        return false;
    }
    // The bus passes its environment on to what it starts (the accessibility bus launcher).
    QProcessEnvironment env = environment();
    env.remove(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"));
    m_bus.setProcessEnvironment(env);
    m_bus.setProcessChannelMode(QProcess::SeparateChannels);
    m_bus.start(QStringLiteral("dbus-daemon"), {QStringLiteral("--config-file=") + root + QStringLiteral("/bus.conf"),
                                                QStringLiteral("--print-address=1"), QStringLiteral("--nofork")});
    const bool ready = QTest::qWaitFor([&] {
        return m_bus.canReadLine() || m_bus.state() == QProcess::NotRunning;
    }, 10000);
    if (!ready || m_bus.state() == QProcess::NotRunning) {
        *error = QStringLiteral("dbus-daemon did not start: %1").arg(QString::fromUtf8(m_bus.readAllStandardError()));
        return false;
    }
    m_busAddress = QString::fromUtf8(m_bus.readLine()).trimmed();
    return true;
}

bool DesktopSession::startDaemon(QProcess &process, const QString &program, const QStringList &args, QString *error)
{
    process.setProcessEnvironment(environment());
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(program, args);
    if (!process.waitForStarted(10000)) {
        *error = QStringLiteral("%1 did not start: %2").arg(program, process.errorString());
        return false;
    }
    return true;
}

QProcessEnvironment DesktopSession::environment() const
{
    QProcessEnvironment env = m_x->environment();
    const QString root = m_dir.path();
    env.insert(QStringLiteral("HOME"), home());
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), home() + QStringLiteral("/.config"));
    env.insert(QStringLiteral("XDG_DATA_HOME"), home() + QStringLiteral("/.local/share"));
    env.insert(QStringLiteral("XDG_CACHE_HOME"), home() + QStringLiteral("/.cache"));
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), root + QStringLiteral("/runtime"));
    env.insert(QStringLiteral("XDG_SESSION_TYPE"), QStringLiteral("x11"));
    env.remove(QStringLiteral("WAYLAND_DISPLAY"));
    if (!m_busAddress.isEmpty())
        env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), m_busAddress);
    return env;
}

bool DesktopSession::run(const QString &program, const QStringList &args, QByteArray *out) const
{
    QProcess process;
    process.setProcessEnvironment(environment());
    process.start(program, args);
    if (!process.waitForFinished(15000)) {
        process.kill();
        process.waitForFinished(3000);
        return false;
    }
    if (out)
        *out = process.readAllStandardOutput();
    return process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
}

QStringList DesktopSession::notifications() const
{
    // Shown notifications move to the history when closed; the history lists newest first.
    run(QStringLiteral("dunstctl"), {QStringLiteral("close-all")});
    QByteArray out;
    if (!run(QStringLiteral("dunstctl"), {QStringLiteral("history")}, &out))
        return {};
    QStringList shown;
    const QJsonArray entries = QJsonDocument::fromJson(out).object().value(QStringLiteral("data")).toArray().at(0).toArray();
    for (const QJsonValue &entry : entries) {
        const QJsonObject n = entry.toObject();
        shown.prepend(n.value(QStringLiteral("summary")).toObject().value(QStringLiteral("data")).toString() + QStringLiteral(": ")
                      + n.value(QStringLiteral("body")).toObject().value(QStringLiteral("data")).toString());
    }
    return shown;
}
