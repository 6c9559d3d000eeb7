#include "atspi_tree.h"

#include <QDBusArgument>
#include <QDBusInterface>
#include <QDBusMessage>
#include <QDBusReply>
#include <QDBusVariant>

namespace {

const QString accessibleInterface = QStringLiteral("org.a11y.atspi.Accessible");
const QString registry = QStringLiteral("org.a11y.atspi.Registry");
const QString rootPath = QStringLiteral("/org/a11y/atspi/accessible/root");
constexpr int stateFocused = 12; // ATSPI_STATE_FOCUSED
constexpr int stateShowing = 25; // ATSPI_STATE_SHOWING
constexpr int maxDepth = 40;

QDBusMessage call(QDBusConnection &bus, const AtspiTree::Node &node, const QString &interface, const QString &method,
                  const QVariantList &args = {})
{
    QDBusMessage message = QDBusMessage::createMethodCall(node.service, node.path, interface, method);
    message.setArguments(args);
    return bus.call(message, QDBus::Block, 5000);
}

bool hasState(const QList<uint> &words, int state)
{
    return words.size() > state / 32 && (words.at(state / 32) & (1u << (state % 32)));
}

} // namespace

AtspiTree::AtspiTree(const QString &sessionBusAddress)
    : m_sessionBusAddress(sessionBusAddress)
{
}

AtspiTree::~AtspiTree()
{
    if (!m_connectionName.isEmpty())
        QDBusConnection::disconnectFromBus(m_connectionName);
}

bool AtspiTree::connect(QString *error)
{
    const QString sessionName = QStringLiteral("atspi-session-%1").arg(quintptr(this));
    QString address;
    {
        QDBusConnection session = QDBusConnection::connectToBus(m_sessionBusAddress, sessionName);
        const QDBusMessage reply = session.call(QDBusMessage::createMethodCall(
            QStringLiteral("org.a11y.Bus"), QStringLiteral("/org/a11y/bus"), QStringLiteral("org.a11y.Bus"), QStringLiteral("GetAddress")),
            QDBus::Block, 10000);
        if (reply.type() == QDBusMessage::ReplyMessage && !reply.arguments().isEmpty())
            address = reply.arguments().constFirst().toString();
        else if (error)
            *error = QStringLiteral("no accessibility bus: %1").arg(reply.errorMessage());
    }
    QDBusConnection::disconnectFromBus(sessionName);
    if (address.isEmpty())
        return false;
    m_connectionName = QStringLiteral("atspi-%1").arg(quintptr(this));
    m_bus = QDBusConnection::connectToBus(address, m_connectionName);
    if (!m_bus.isConnected()) {
        if (error)
            *error = QStringLiteral("cannot connect to the accessibility bus %1: %2").arg(address, m_bus.lastError().message());
        return false;
    }
    return true;
}

QList<AtspiTree::Node> AtspiTree::children(const Node &node)
{
    QList<Node> result;
    const QDBusMessage reply = call(m_bus, node, accessibleInterface, QStringLiteral("GetChildren"));
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
        return result;
    const QDBusArgument arg = reply.arguments().constFirst().value<QDBusArgument>();
    arg.beginArray();
    while (!arg.atEnd()) {
        QString service;
        QDBusObjectPath path;
        arg.beginStructure();
        arg >> service >> path;
        arg.endStructure();
        result.append({service, path.path()});
    }
    arg.endArray();
    return result;
}

QString AtspiTree::property(const Node &node, const QString &name)
{
    const QDBusMessage reply = call(m_bus, node, QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"),
                                    {accessibleInterface, name});
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
        return {};
    return reply.arguments().constFirst().value<QDBusVariant>().variant().toString();
}

QString AtspiTree::name(const Node &node)
{
    return property(node, QStringLiteral("Name"));
}

QString AtspiTree::description(const Node &node)
{
    return property(node, QStringLiteral("Description"));
}

QString AtspiTree::roleName(const Node &node)
{
    const QDBusMessage reply = call(m_bus, node, accessibleInterface, QStringLiteral("GetRoleName"));
    return reply.type() == QDBusMessage::ReplyMessage && !reply.arguments().isEmpty() ? reply.arguments().constFirst().toString()
                                                                                       : QString();
}

QList<uint> AtspiTree::states(const Node &node)
{
    QList<uint> words;
    const QDBusMessage reply = call(m_bus, node, accessibleInterface, QStringLiteral("GetState"));
    if (reply.type() == QDBusMessage::ReplyMessage && !reply.arguments().isEmpty())
        reply.arguments().constFirst().value<QDBusArgument>() >> words;
    return words;
}


QRect AtspiTree::extents(const Node &node)
{
    const QDBusMessage reply = call(m_bus, node, QStringLiteral("org.a11y.atspi.Component"), QStringLiteral("GetExtents"),
                                    {QVariant::fromValue(uint(0))}); // screen coordinates
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
        return {};
    int x = 0, y = 0, w = 0, h = 0;
    const QDBusArgument arg = reply.arguments().constFirst().value<QDBusArgument>();
    arg.beginStructure();
    arg >> x >> y >> w >> h;
    arg.endStructure();
    return QRect(x, y, w, h);
}

void AtspiTree::collect(const Node &node, int depth, QList<Element> &out)
{
    if (depth > maxDepth)
        return;
    for (const Node &child : children(node)) {
        // A page that a route change pushed aside may still be in the tree for a moment: only
        // what is showing counts, as for a user.
        const QList<uint> state = states(child);
        if (!hasState(state, stateShowing))
            continue;
        out.append({child, roleName(child), name(child), description(child), extents(child), true, hasState(state, stateFocused)});
        collect(child, depth + 1, out);
    }
}

QList<AtspiTree::Element> AtspiTree::elements(const QString &app)
{
    QList<Element> out;
    for (const Node &application : children({registry, rootPath})) {
        if (name(application) != app)
            continue;
        collect(application, 0, out);
    }
    return out;
}

std::optional<AtspiTree::Element> AtspiTree::find(const QString &app, const QString &role, const QString &name)
{
    return find(app, [&](const Element &e) { return e.role == role && e.name == name; });
}

std::optional<AtspiTree::Element> AtspiTree::find(const QString &app, const std::function<bool(const Element &)> &match)
{
    for (const Element &e : elements(app))
        if (match(e))
            return e;
    return std::nullopt;
}

std::optional<AtspiTree::Element> AtspiTree::focused(const QString &app)
{
    // Qt marks the window's panes focused as well: the control is the deepest, the last in
    // depth-first order.
    std::optional<Element> last;
    for (const Element &e : elements(app))
        if (e.focused)
            last = e;
    return last;
}

QString AtspiTree::text(const Node &node)
{
    const QDBusMessage reply = call(m_bus, node, QStringLiteral("org.a11y.atspi.Text"), QStringLiteral("GetText"),
                                    {QVariant::fromValue(0), QVariant::fromValue(-1)});
    return reply.type() == QDBusMessage::ReplyMessage && !reply.arguments().isEmpty() ? reply.arguments().constFirst().toString()
                                                                                       : QString();
}

bool AtspiTree::doAction(const Node &node, const QString &action)
{
    const QDBusMessage reply = call(m_bus, node, QStringLiteral("org.a11y.atspi.Action"), QStringLiteral("GetActions"));
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
        return false;
    const QDBusArgument arg = reply.arguments().constFirst().value<QDBusArgument>();
    int index = -1;
    int i = 0;
    arg.beginArray();
    while (!arg.atEnd()) {
        QString actionName, description, keys;
        arg.beginStructure();
        arg >> actionName >> description >> keys;
        arg.endStructure();
        if (index < 0 && actionName == action)
            index = i;
        ++i;
    }
    arg.endArray();
    if (index < 0)
        return false;
    const QDBusMessage done = call(m_bus, node, QStringLiteral("org.a11y.atspi.Action"), QStringLiteral("DoAction"), {index});
    return done.type() == QDBusMessage::ReplyMessage && !done.arguments().isEmpty() && done.arguments().constFirst().toBool();
}

QString AtspiTree::dump(const QString &app)
{
    QString out;
    for (const Element &e : elements(app))
        out += QStringLiteral("%1 \"%2\"%3 %4,%5 %6x%7%8\n")
                   .arg(e.role, e.name, e.description.isEmpty() ? QString() : QStringLiteral(" (%1)").arg(e.description))
                   .arg(e.extents.x())
                   .arg(e.extents.y())
                   .arg(e.extents.width())
                   .arg(e.extents.height())
                   .arg(e.focused ? QStringLiteral(" focused") : QString());
    return out;
}
