/*
 * Converts the tray and menu wire structs to and from QtDBus arguments, and registers them with
 * the QtDBus type system. Each pair of operators writes and reads the fields in the same order,
 * matching the signature given for each struct, so a value written by operator<< reads back
 * unchanged with operator>>. Menu layouts recurse: every child is written as a variant holding a
 * whole layout, and it is read back by unpacking that variant. registerSniTypes must run before
 * any of these types crosses the bus.
 */
#include "platform/sni_types.h"

#include <QDBusMetaType>
#include <QDBusVariant>

QDBusArgument &operator<<(QDBusArgument &arg, const SniImage &image)
{
    arg.beginStructure();
    // The order width, height, bytes gives the (iiay) layout, and operator>> below reads the
    // fields back in that same order.
    arg << image.width << image.height << image.argb;
    arg.endStructure();
    return arg;
}

const QDBusArgument &operator>>(const QDBusArgument &arg, SniImage &image)
{
    arg.beginStructure();
    arg >> image.width >> image.height >> image.argb;
    arg.endStructure();
    return arg;
}

QDBusArgument &operator<<(QDBusArgument &arg, const SniToolTip &tip)
{
    arg.beginStructure();
    arg << tip.iconName << tip.images << tip.title << tip.description;
    arg.endStructure();
    return arg;
}

const QDBusArgument &operator>>(const QDBusArgument &arg, SniToolTip &tip)
{
    arg.beginStructure();
    arg >> tip.iconName >> tip.images >> tip.title >> tip.description;
    arg.endStructure();
    return arg;
}

QDBusArgument &operator<<(QDBusArgument &arg, const DBusMenuLayout &layout)
{
    arg.beginStructure();
    arg << layout.id << layout.properties;
    // The array's element type is the D-Bus variant, so the signature ends in av rather than in a
    // nested struct array; each variant carries a full (ia{sv}av) of its own.
    arg.beginArray(qMetaTypeId<QDBusVariant>());
    for (const DBusMenuLayout &child : layout.children)
        arg << QDBusVariant(QVariant::fromValue(child));
    arg.endArray();
    arg.endStructure();
    return arg;
}

const QDBusArgument &operator>>(const QDBusArgument &arg, DBusMenuLayout &layout)
{
    arg.beginStructure();
    arg >> layout.id >> layout.properties;
    // Cleared first so that reading into a reused layout does not append to children left from an
    // earlier read.
    layout.children.clear();
    arg.beginArray();
    while (!arg.atEnd()) {
        QDBusVariant wrapped;
        arg >> wrapped;
        DBusMenuLayout child;
        // The variant still holds the child in marshalled form, as a QDBusArgument. This same
        // operator unpacks it recursively, to whatever depth the message nests.
        wrapped.variant().value<QDBusArgument>() >> child;
        layout.children.append(child);
    }
    arg.endArray();
    arg.endStructure();
    return arg;
}

QDBusArgument &operator<<(QDBusArgument &arg, const DBusMenuItemProperties &item)
{
    arg.beginStructure();
    arg << item.id << item.properties;
    arg.endStructure();
    return arg;
}

const QDBusArgument &operator>>(const QDBusArgument &arg, DBusMenuItemProperties &item)
{
    arg.beginStructure();
    arg >> item.id >> item.properties;
    arg.endStructure();
    return arg;
}

void registerSniTypes()
{
    // A function-local static set by a lambda runs the registrations once, on the first call, and
    // C++ makes that first run thread-safe. Later calls find it already set and do nothing.
    static const bool registered = [] {
        qDBusRegisterMetaType<SniImage>();
        qDBusRegisterMetaType<SniImageList>();
        qDBusRegisterMetaType<SniToolTip>();
        qDBusRegisterMetaType<DBusMenuLayout>();
        qDBusRegisterMetaType<DBusMenuItemProperties>();
        qDBusRegisterMetaType<DBusMenuItemPropertiesList>();
        return true;
    }();
    Q_UNUSED(registered);
}
