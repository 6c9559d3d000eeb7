#include "platform/activity/kwin_foreground_reader.h"

#include "common/log.h"

#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QFile>

namespace {

const QString kKWin = QStringLiteral("org.kde.KWin");
const QString kObjectPath = QStringLiteral("/app/quorvel/KWinForeground");
const QString kPluginName = QStringLiteral("quorvel-foreground");

// Calls back with the window's class and caption whenever another window is activated.
QByteArray script(const QString &service)
{
    return QStringLiteral(R"(function report(client) {
    callDBus("%1", "%2", "app.quorvel.KWinForeground", "activated",
             client ? String(client.resourceClass) : "", client ? String(client.caption) : "");
}
workspace.clientActivated.connect(report);
report(workspace.activeClient);
)")
        .arg(service, kObjectPath)
        .toUtf8();
}

QDBusMessage scripting(const QString &path, const QString &interface, const QString &method)
{
    return QDBusMessage::createMethodCall(kKWin, path, interface, method);
}

} // namespace

KWinForegroundReader::KWinForegroundReader(const QDBusConnection &bus, QObject *parent) : QObject(parent), m_bus(bus) {}

KWinForegroundReader::~KWinForegroundReader()
{
    stop();
}

bool KWinForegroundReader::start(QString *error)
{
    const auto fail = [error](const QString &why) {
        if (error)
            *error = why;
        return false;
    };
    if (m_loaded)
        return true;
    if (!m_bus.isConnected() || !m_scriptDir.isValid())
        return fail(QStringLiteral("no session bus"));
    if (!m_bus.registerObject(kObjectPath, this, QDBusConnection::ExportScriptableSlots))
        return fail(QStringLiteral("cannot export the foreground object"));
    // KWin reads the file itself.
    QFile file(m_scriptDir.filePath(QStringLiteral("foreground.js")));
    QFile::setPermissions(m_scriptDir.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner
                                                  | QFileDevice::ReadOther | QFileDevice::ExeOther);
    if (!file.open(QIODevice::WriteOnly) || file.write(script(m_bus.baseService())) < 0)
        return fail(QStringLiteral("cannot write the KWin script"));
    file.close();
    file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadOther);

    // Loaded and run without waiting on KWin; a refusal is logged.
    QDBusMessage load = scripting(QStringLiteral("/Scripting"), QStringLiteral("org.kde.kwin.Scripting"),
                                  QStringLiteral("loadScript"));
    load << file.fileName() << kPluginName;
    m_loaded = true;
    auto *loading = new QDBusPendingCallWatcher(m_bus.asyncCall(load), this);
    connect(loading, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher *call) {
        call->deleteLater();
        const QDBusPendingReply<int> loaded = *call;
        if (loaded.isError() || loaded.value() < 0) {
            logLine(lcActivity, QStringLiteral("KWin did not load the foreground script: ") + loaded.error().message());
            return;
        }
        // Runs the scripts loaded and not yet running: ours.
        m_bus.asyncCall(scripting(QStringLiteral("/Scripting"), QStringLiteral("org.kde.kwin.Scripting"),
                                  QStringLiteral("start")));
    });
    return true;
}

void KWinForegroundReader::stop()
{
    if (!m_loaded)
        return;
    m_loaded = false;
    QDBusMessage unload = scripting(QStringLiteral("/Scripting"), QStringLiteral("org.kde.kwin.Scripting"),
                                    QStringLiteral("unloadScript"));
    unload << kPluginName;
    m_bus.call(unload, QDBus::NoBlock);
    m_bus.unregisterObject(kObjectPath);
}

void KWinForegroundReader::activated(const QString &app, const QString &title)
{
    // Anyone on the bus could call: only KWin names the foreground window.
    if (!calledFromDBus() || message().service() != m_bus.interface()->serviceOwner(kKWin).value())
        return;
    ForegroundWindow window;
    if (!app.isEmpty())
        window.app = app;
    if (!title.isEmpty())
        window.title = title;
    if (window == m_foreground)
        return;
    m_foreground = window;
    emit foregroundChanged(window);
}
