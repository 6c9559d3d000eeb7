#pragma once

#include <QDBusConnection>
#include <QDBusObjectPath>
#include <QIcon>
#include <QObject>
#include <QString>

#include "platform/sni_types.h"

class DBusMenu;
class QDBusServiceWatcher;

// The program's tray icon as an org.kde.StatusNotifierItem on the session bus, with its menu.
// Shown only while a StatusNotifierWatcher (the tray host's registry) took the registration; a
// watcher that appears later gets it then. Without a bus or a watcher nothing fails: isShown()
// stays false.
class StatusNotifierItem : public QObject
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.kde.StatusNotifierItem")
    Q_PROPERTY(QString Category READ category)
    Q_PROPERTY(QString Id READ id)
    Q_PROPERTY(QString Title READ title)
    Q_PROPERTY(QString Status READ status)
    Q_PROPERTY(int WindowId READ windowId)
    Q_PROPERTY(QString IconName READ iconName)
    Q_PROPERTY(SniImageList IconPixmap READ iconPixmap)
    Q_PROPERTY(QString OverlayIconName READ emptyText)
    Q_PROPERTY(QString AttentionIconName READ emptyText)
    Q_PROPERTY(SniToolTip ToolTip READ toolTip)
    Q_PROPERTY(bool ItemIsMenu READ itemIsMenu)
    Q_PROPERTY(QDBusObjectPath Menu READ menuPath)

public:
    // `id` names the program to hosts ("quorvel"); the icon comes by theme name where the theme
    // has it, and always as pixels.
    StatusNotifierItem(const QString &id, const QString &iconName, const QIcon &icon, QObject *parent = nullptr);
    ~StatusNotifierItem() override;

    DBusMenu *menu() const { return m_menu; }
    bool isShown() const { return m_shown; }
    QString serviceName() const { return m_serviceName; }

    void setTitle(const QString &title);
    void setToolTip(const QString &title, const QString &description);

    QString category() const { return QStringLiteral("ApplicationStatus"); }
    QString id() const { return m_id; }
    QString title() const { return m_title; }
    QString status() const { return QStringLiteral("Active"); }
    int windowId() const { return 0; }
    QString iconName() const { return m_iconName; }
    SniImageList iconPixmap() const { return m_pixmaps; }
    QString emptyText() const { return {}; }
    SniToolTip toolTip() const;
    bool itemIsMenu() const { return false; }
    QDBusObjectPath menuPath() const;

public slots:
    Q_SCRIPTABLE void Activate(int x, int y);
    Q_SCRIPTABLE void SecondaryActivate(int x, int y);
    Q_SCRIPTABLE void ContextMenu(int x, int y);
    Q_SCRIPTABLE void Scroll(int delta, const QString &orientation);

signals:
    Q_SCRIPTABLE void NewTitle();
    Q_SCRIPTABLE void NewIcon();
    Q_SCRIPTABLE void NewToolTip();
    Q_SCRIPTABLE void NewStatus(const QString &status);
    void activated();                 // the icon was clicked
    void shownChanged(bool shown);

private:
    void registerWithWatcher();
    void setShown(bool shown);

    QDBusConnection m_bus;
    QString m_serviceName;
    QString m_id;
    QString m_iconName;
    SniImageList m_pixmaps;
    QString m_title;
    QString m_toolTipTitle;
    QString m_toolTipBody;
    DBusMenu *m_menu;
    QDBusServiceWatcher *m_watcherWatch = nullptr;
    bool m_exported = false;
    bool m_shown = false;
};
