#pragma once

#include <QPointF>
#include <QString>
#include <QTemporaryDir>
#include <QVariant>

#include <memory>

class QQmlApplicationEngine;
class QQuickItem;
class QQuickWindow;

// Runs the real application root (QuorvelApp with its route stack and screens) in the test
// process, with a private HOME and XDG_CONFIG_HOME, and drives it like a user: clicks at an
// item's centre, typing into the focused field, Enter.
class AppHarness
{
public:
    AppHarness();  // fresh, empty preferences; the API session cache forgotten
    ~AppHarness(); // closes the window before the temporary home goes

    void setPreference(const QString &key, const QVariant &value);
    QVariant storedPreference(const QString &key) const; // as the file on disk holds it

    bool start(); // the program's own start-up: engine, root, window shown and exposed
    QQuickWindow *window() const { return m_window; }

    QQuickItem *routeStack() const;
    QString currentRoute() const;
    int depth() const;
    QQuickItem *currentPage() const;
    // Waits until the route is on top and the stack is not moving.
    bool waitForRoute(const QString &route, int timeoutMs = 5000) const;
    bool replaceRoute(const QString &route, const QVariant &args = {});
    bool pushRoute(const QString &route, const QVariant &args = {});
    bool popRoute();

    // An item of the current page by its objectName; null when absent.
    QQuickItem *item(const QString &objectName) const;
    QObject *screenBackend() const; // the page's `screen` property (its C++ state object)
    // Wholly on screen: inside the window and inside every clipping item around it (a scrolled
    // page, the area above a footer).
    bool isInView(QQuickItem *item) const;

    void click(QQuickItem *item);
    void typeText(const QString &text); // to the item that has the keyboard focus
    void pressKey(Qt::Key key);
    // Clicks into the field and replaces its text by typing.
    void typeInto(QQuickItem *field, const QString &text);

private:
    bool callStack(const char *function, const QVariant &a = {}, const QVariant &b = {}, int argc = 0);

    QTemporaryDir m_home;
    QByteArray m_savedHome, m_savedConfigHome;
    std::unique_ptr<QQmlApplicationEngine> m_engine;
    QQuickWindow *m_window = nullptr;
};
