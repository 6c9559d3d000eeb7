#pragma once

#include <QByteArray>
#include <QDBusArgument>
#include <QList>
#include <QString>
#include <QVariantMap>

// Wire types of the tray protocols (StatusNotifierItem and its com.canonical.dbusmenu menu),
// shared by the program's tray icon and the tests' watcher.

// One icon size, ARGB32 in network byte order: (iiay).
struct SniImage
{
    int width = 0;
    int height = 0;
    QByteArray argb;
};
using SniImageList = QList<SniImage>;

// (sa(iiay)ss)
struct SniToolTip
{
    QString iconName;
    SniImageList images;
    QString title;
    QString description;
};

// One menu entry and its children: (ia{sv}av), the children each wrapped in a variant.
struct DBusMenuLayout
{
    int id = 0;
    QVariantMap properties;
    QList<DBusMenuLayout> children;
};

// (ia{sv})
struct DBusMenuItemProperties
{
    int id = 0;
    QVariantMap properties;
};
using DBusMenuItemPropertiesList = QList<DBusMenuItemProperties>;

Q_DECLARE_METATYPE(SniImage)
Q_DECLARE_METATYPE(SniToolTip)
Q_DECLARE_METATYPE(DBusMenuLayout)
Q_DECLARE_METATYPE(DBusMenuItemProperties)

QDBusArgument &operator<<(QDBusArgument &arg, const SniImage &image);
const QDBusArgument &operator>>(const QDBusArgument &arg, SniImage &image);
QDBusArgument &operator<<(QDBusArgument &arg, const SniToolTip &tip);
const QDBusArgument &operator>>(const QDBusArgument &arg, SniToolTip &tip);
QDBusArgument &operator<<(QDBusArgument &arg, const DBusMenuLayout &layout);
const QDBusArgument &operator>>(const QDBusArgument &arg, DBusMenuLayout &layout);
QDBusArgument &operator<<(QDBusArgument &arg, const DBusMenuItemProperties &item);
const QDBusArgument &operator>>(const QDBusArgument &arg, DBusMenuItemProperties &item);

// Registers the types with QtDBus; safe to call more than once.
void registerSniTypes();
