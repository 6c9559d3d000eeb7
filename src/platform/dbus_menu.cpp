/*
 * Serves a one-level menu over the dbusmenu interface. setEntries stores the entries and bumps a
 * revision that GetLayout returns. GetLayout, GetGroupProperties and GetProperty all build item
 * properties through propertiesOf, and Event turns a click on an enabled entry into triggered. Id
 * 0 is the root and the only item with children.
 */
#include "platform/dbus_menu.h"

DBusMenu::DBusMenu(QObject *parent)
    : QObject(parent)
{
    registerSniTypes();
}

void DBusMenu::setEntries(const QList<Entry> &entries)
{
    // Lists are compared entry by entry on id, label and enabled, so an identical list sends no
    // LayoutUpdated and hosts do not reload for nothing.
    const bool same = std::equal(entries.begin(), entries.end(), m_entries.begin(), m_entries.end(),
                                 [](const Entry &a, const Entry &b) {
                                     return a.id == b.id && a.label == b.label && a.enabled == b.enabled;
                                 });
    if (same)
        return;
    m_entries = entries;
    ++m_revision;
    emit LayoutUpdated(m_revision, 0);
}

QVariantMap DBusMenu::propertiesOf(int id) const
{
    if (id == 0)
        return {{QStringLiteral("children-display"), QStringLiteral("submenu")}};
    for (const Entry &entry : m_entries) {
        if (entry.id == id)
            return {{QStringLiteral("label"), entry.label}, {QStringLiteral("enabled"), entry.enabled},
                    {QStringLiteral("visible"), true}};
    }
    // An unknown id gets an empty map, so GetProperty for it returns an invalid variant.
    return {};
}

uint DBusMenu::GetLayout(int parentId, int recursionDepth, const QStringList &, DBusMenuLayout &layout)
{
    layout = DBusMenuLayout{parentId, propertiesOf(parentId), {}};
    // Depth 0 asks for the root alone. Any other depth, -1 included, lists every entry as a leaf,
    // while a non-root parent is returned without children.
    if (parentId == 0 && recursionDepth != 0) {
        for (const Entry &entry : std::as_const(m_entries))
            layout.children.append(DBusMenuLayout{entry.id, propertiesOf(entry.id), {}});
    }
    return m_revision;
}

DBusMenuItemPropertiesList DBusMenu::GetGroupProperties(const QList<int> &ids, const QStringList &)
{
    DBusMenuItemPropertiesList items;
    for (int id : ids)
        items.append(DBusMenuItemProperties{id, propertiesOf(id)});
    return items;
}

QDBusVariant DBusMenu::GetProperty(int id, const QString &name)
{
    return QDBusVariant(propertiesOf(id).value(name));
}

void DBusMenu::Event(int id, const QString &eventId, const QDBusVariant &, uint)
{
    if (eventId != QLatin1String("clicked"))
        return;
    for (const Entry &entry : std::as_const(m_entries)) {
        // A click on an unknown or disabled id is dropped.
        if (entry.id == id && entry.enabled) {
            emit triggered(id);
            return;
        }
    }
}

bool DBusMenu::AboutToShow(int)
{
    // The layout never changes on opening, so this reports that no update is needed.
    return false;
}
