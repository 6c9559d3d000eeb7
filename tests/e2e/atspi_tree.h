#pragma once

#include <QDBusConnection>
#include <QDBusObjectPath>
#include <QList>
#include <QRect>
#include <QString>

#include <functional>
#include <optional>

// Reads the accessibility tree of running programs the way a screen reader does: over the
// AT-SPI bus that the session bus hands out (org.a11y.Bus), with plain D-Bus calls.
class AtspiTree
{
public:
    struct Node
    {
        QString service;
        QString path;
    };
    struct Element
    {
        Node node;
        QString role; // AT-SPI role name: "push button", "text", "label", ...
        QString name;
        QString description;
        QRect extents; // screen coordinates
        bool showing = false;
        bool focused = false; // holds the keyboard focus
    };

    explicit AtspiTree(const QString &sessionBusAddress);
    ~AtspiTree();
    AtspiTree(const AtspiTree &) = delete;
    AtspiTree &operator=(const AtspiTree &) = delete;

    bool connect(QString *error);

    // The showing elements of the application named `app` (its accessible name), depth first.
    QList<Element> elements(const QString &app);
    // The first showing element with this role and name, or none.
    std::optional<Element> find(const QString &app, const QString &role, const QString &name);
    // The first showing element that `match` accepts.
    std::optional<Element> find(const QString &app, const std::function<bool(const Element &)> &match);

    // The showing control that holds the keyboard focus, or none.
    std::optional<Element> focused(const QString &app);

    // The text of an element with the Text interface.
    QString text(const Node &node);
    // Runs the element's named action (Qt names the activation "Press").
    bool doAction(const Node &node, const QString &action);

    // One line per showing element, for failure messages.
    QString dump(const QString &app);

private:
    QList<Node> children(const Node &node);
    QString name(const Node &node);
    QString description(const Node &node);
    QString property(const Node &node, const QString &name);
    QString roleName(const Node &node);
    QList<uint> states(const Node &node);
    QRect extents(const Node &node);
    void collect(const Node &node, int depth, QList<Element> &out);

    QString m_sessionBusAddress;
    QString m_connectionName;
    QDBusConnection m_bus{QString()};
};
