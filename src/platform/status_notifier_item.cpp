/*
 * Publishes the program's tray icon on the session bus. The constructor turns the icon into pixel
 * buffers, exports this object and the DBusMenu under fixed paths, claims a per-process service
 * name and registers that name with the StatusNotifierWatcher. A service watcher repeats the
 * registration whenever the watcher service appears and marks the item hidden when it leaves, so
 * shownChanged follows whether a host holds the item. Setters emit the protocol's New* signals
 * only on a change, and the destructor undoes the export only when the constructor completed it.
 */
#include "platform/status_notifier_item.h"

#include "common/log.h"
#include "platform/dbus_menu.h"

#include <QCoreApplication>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusServiceWatcher>
#include <QImage>
#include <QtEndian>

namespace {

const QString kWatcherService = QStringLiteral("org.kde.StatusNotifierWatcher");
const QString kItemPath = QStringLiteral("/StatusNotifierItem");
const QString kMenuPath = QStringLiteral("/MenuBar");

SniImage toSniImage(const QImage &source)
{
    // Converted first so that each pixel is one 32-bit 0xAARRGGBB value, whatever the source
    // format was.
    const QImage image = source.convertToFormat(QImage::Format_ARGB32);
    SniImage out{image.width(), image.height(), {}};
    out.argb.resize(qsizetype(image.width()) * image.height() * 4);
    auto *dst = reinterpret_cast<quint32 *>(out.argb.data());
    for (int y = 0; y < image.height(); ++y) {
        const auto *row = reinterpret_cast<const quint32 *>(image.constScanLine(y));
        for (int x = 0; x < image.width(); ++x)
            *dst++ = qToBigEndian(row[x]);
    }
    return out;
}

} // namespace

StatusNotifierItem::StatusNotifierItem(const QString &id, const QString &iconName, const QIcon &icon, QObject *parent)
    : QObject(parent)
    , m_bus(QDBusConnection::sessionBus())
    , m_id(id)
    , m_iconName(iconName)
    , m_title(QCoreApplication::applicationName())
    , m_menu(new DBusMenu(this))
{
    registerSniTypes();
    // A size the icon cannot provide gives a null pixmap and is skipped, so the list holds zero,
    // one or two images.
    for (int size : {22, 48}) {
        const QPixmap pixmap = icon.pixmap(size, size);
        if (!pixmap.isNull())
            m_pixmaps.append(toSniImage(pixmap.toImage()));
    }
    // Without a session bus the item stays unexported and unshown, but its properties still answer
    // locally.
    if (!m_bus.isConnected())
        return;
    // One name per process and icon, as hosts expect: org.kde.StatusNotifierItem-<pid>-<n>.
    m_serviceName = QStringLiteral("org.kde.StatusNotifierItem-%1-1").arg(QCoreApplication::applicationPid());
    const auto exported = QDBusConnection::ExportScriptableSlots | QDBusConnection::ExportScriptableSignals
                          | QDBusConnection::ExportAllProperties;
    // The && chain stops at the first step that fails. m_exported is true only when all three
    // steps succeeded, and the destructor depends on it.
    m_exported = m_bus.registerObject(kItemPath, this, exported) && m_bus.registerObject(kMenuPath, m_menu, exported)
                 && m_bus.registerService(m_serviceName);
    if (!m_exported) {
        qCInfo(lcApp).noquote() << "Tray icon unavailable:" << m_bus.lastError().message();
        return;
    }
    m_watcherWatch = new QDBusServiceWatcher(kWatcherService, m_bus,
                                             QDBusServiceWatcher::WatchForRegistration
                                                 | QDBusServiceWatcher::WatchForUnregistration,
                                             this);
    connect(m_watcherWatch, &QDBusServiceWatcher::serviceRegistered, this, [this] { registerWithWatcher(); });
    // Once the watcher is gone no host shows the item. If the watcher comes back,
    // serviceRegistered registers the item again.
    connect(m_watcherWatch, &QDBusServiceWatcher::serviceUnregistered, this, [this] { setShown(false); });
    // Called once directly because the watcher may already be running, and then no registration
    // signal would arrive.
    registerWithWatcher();
}

StatusNotifierItem::~StatusNotifierItem()
{
    // Nothing was registered when the bus was missing or the export failed, so there is nothing to
    // undo.
    if (!m_exported)
        return;
    m_bus.unregisterService(m_serviceName);
    m_bus.unregisterObject(kMenuPath);
    m_bus.unregisterObject(kItemPath);
}

void StatusNotifierItem::registerWithWatcher()
{
    QDBusMessage call = QDBusMessage::createMethodCall(kWatcherService, QStringLiteral("/StatusNotifierWatcher"),
                                                       kWatcherService, QStringLiteral("RegisterStatusNotifierItem"));
    call << m_serviceName;
    // Asynchronous: the watcher may be slow or gone; no watcher (GNOME without an extension) is
    // an ordinary desktop, not a failure.
    auto *pending = new QDBusPendingCallWatcher(m_bus.asyncCall(call), this);
    connect(pending, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher *w) {
        // deleteLater rather than delete, because this code runs inside the pending watcher's own
        // finished signal.
        w->deleteLater();
        const bool ok = !w->isError();
        if (!ok)
            qCDebug(lcApp).noquote() << "No tray host took the tray icon:" << w->error().message();
        setShown(ok);
    });
}

void StatusNotifierItem::setShown(bool shown)
{
    // Emitting only on a change means a repeated registration, made each time the watcher appears,
    // does not signal a state that has not changed.
    if (m_shown == shown)
        return;
    m_shown = shown;
    emit shownChanged(shown);
}

void StatusNotifierItem::setTitle(const QString &title)
{
    if (m_title == title)
        return;
    m_title = title;
    // NewTitle tells hosts on the bus to read the Title property again.
    emit NewTitle();
}

void StatusNotifierItem::setToolTip(const QString &title, const QString &description)
{
    if (m_toolTipTitle == title && m_toolTipBody == description)
        return;
    m_toolTipTitle = title;
    m_toolTipBody = description;
    emit NewToolTip();
}

SniToolTip StatusNotifierItem::toolTip() const
{
    // The tooltip names the theme icon but sends no pixel images.
    return SniToolTip{m_iconName, {}, m_toolTipTitle, m_toolTipBody};
}

QDBusObjectPath StatusNotifierItem::menuPath() const
{
    return QDBusObjectPath(kMenuPath);
}

void StatusNotifierItem::Activate(int, int)
{
    // Both kinds of click raise the same activated signal, and the coordinates are not used.
    emit activated();
}

void StatusNotifierItem::SecondaryActivate(int, int)
{
    emit activated();
}

void StatusNotifierItem::ContextMenu(int, int)
{
    // Hosts show the exported menu themselves.
}

void StatusNotifierItem::Scroll(int, const QString &)
{
}
