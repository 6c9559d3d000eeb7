/*
 * Runs the application's own QML start-up inside a test process and lets the test drive it as a
 * user would. The constructor points HOME and XDG_CONFIG_HOME at a temporary directory and reloads
 * the preference store. The destructor tears the interface down first, then restores both
 * variables and reloads again. After start(), the route helpers reach the QML item named
 * routeStack through its properties and invokable functions, and all input goes to the window as
 * QTest events.
 */
#include "app_harness.h"

#include "services/api_service.h"
#include "app/app_setup.h"
#include "platform/preferences_store.h"
#include "await_task.h"

#include <QEventLoop>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QQmlApplicationEngine>
#include <QQmlExtensionPlugin>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>
#include <QTimer>

#include <QCoro/QCoroTask>

// Every test that drives the app links this harness, and with it the QML module.
Q_IMPORT_QML_PLUGIN(QuorvelPlugin)

AppHarness::AppHarness()
    : m_savedHome(qgetenv("HOME")), m_savedConfigHome(qgetenv("XDG_CONFIG_HOME"))
{
    // The order matters: both variables change first, and only then does the store reload.
    qputenv("HOME", m_home.path().toUtf8());
    qputenv("XDG_CONFIG_HOME", (m_home.path() + QStringLiteral("/.config")).toUtf8());
    PreferencesStore::instance().reload();
}

AppHarness::~AppHarness()
{
    // The window is closed and the engine destroyed while the temporary home and the changed
    // environment are still in place.
    if (m_window)
        m_window->close();
    m_engine.reset();
    // Let deferred deletions of the QML objects run while the store still points here.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    // The saved values go back, and the store reloads against them, only once the interface
    // objects are gone.
    qputenv("HOME", m_savedHome);
    qputenv("XDG_CONFIG_HOME", m_savedConfigHome);
    PreferencesStore::instance().reload();
}

void AppHarness::setPreference(const QString &key, const QVariant &value)
{
    PreferencesStore::instance().setValue(key, value);
}

QVariant AppHarness::storedPreference(const QString &key) const
{
    // Reads the file on disk, not the store's memory, so a test sees what was really written; an
    // unreadable file, unparseable JSON or a missing key all give an invalid QVariant.
    QFile file(PreferencesStore::filePath());
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const QJsonObject object = QJsonDocument::fromJson(file.readAll()).object();
    return object.contains(key) ? object.value(key).toVariant() : QVariant();
}

bool AppHarness::start()
{
    configureApplication();
    m_engine = std::make_unique<QQmlApplicationEngine>();
    // waitFor runs an event loop until the start-up coroutine finishes; a false result ends
    // start() before any window is taken.
    if (!QCoro::waitFor(startUserInterface(*m_engine)))
        return false;
    // Needs at least one root object after a successful start-up, since constFirst requires a
    // non-empty list; a root that is not a QQuickWindow casts to null and start() returns false.
    m_window = qobject_cast<QQuickWindow *>(m_engine->rootObjects().constFirst());
    return m_window && QTest::qWaitForWindowExposed(m_window);
}

QQuickItem *AppHarness::routeStack() const
{
    // Searched for by objectName anywhere below the window; every route helper returns its empty
    // value when the stack is missing, including before start().
    return m_window ? m_window->findChild<QQuickItem *>(QStringLiteral("routeStack")) : nullptr;
}

QString AppHarness::currentRoute() const
{
    QQuickItem *stack = routeStack();
    return stack ? stack->property("currentRoute").toString() : QString();
}

int AppHarness::depth() const
{
    QQuickItem *stack = routeStack();
    // -1 marks a missing stack, as distinct from a real depth of 0.
    return stack ? stack->property("depth").toInt() : -1;
}

QQuickItem *AppHarness::currentPage() const
{
    QQuickItem *stack = routeStack();
    return stack ? stack->property("currentItem").value<QQuickItem *>() : nullptr;
}

bool AppHarness::waitForRoute(const QString &route, int timeoutMs) const
{
    QQuickItem *stack = routeStack();
    if (!stack)
        return false;
    // Arrival needs both the route on top and no transition running; checking only the route could
    // return in the middle of a transition.
    const auto arrived = [&] { return currentRoute() == route && !stack->property("busy").toBool(); };
    // The stack announces both halves: a new page on top, and the end of its transition.
    QEventLoop loop;
    // Connected by signal name because the stack's signals come from QML; either one quits the
    // loop, so the condition can be tested again before the timeout.
    QObject::connect(stack, SIGNAL(currentItemChanged()), &loop, SLOT(quit()));
    QObject::connect(stack, SIGNAL(busyChanged()), &loop, SLOT(quit()));
    return runLoopUntil(loop, timeoutMs, arrived);
}

bool AppHarness::callStack(const char *function, const QVariant &a, const QVariant &b, int argc)
{
    QQuickItem *stack = routeStack();
    if (!stack)
        return false;
    QVariant result;
    bool invoked = false;
    // argc chooses between a call with no arguments and one with exactly two; b is an invalid
    // QVariant when the caller gave none.
    if (argc == 0)
        invoked = QMetaObject::invokeMethod(stack, function, Q_RETURN_ARG(QVariant, result));
    else
        invoked = QMetaObject::invokeMethod(stack, function, Q_RETURN_ARG(QVariant, result),
                                            Q_ARG(QVariant, a), Q_ARG(QVariant, b));
    // False when the function is missing or its signature does not match, and also when the QML
    // function returns anything that does not convert to true.
    return invoked && result.toBool();
}

bool AppHarness::replaceRoute(const QString &route, const QVariant &args)
{
    return callStack("replaceRoute", route, args, 2);
}

bool AppHarness::pushRoute(const QString &route, const QVariant &args)
{
    return callStack("pushRoute", route, args, 2);
}

bool AppHarness::popRoute()
{
    return callStack("popRoute");
}

bool AppHarness::isInView(QQuickItem *item) const
{
    if (!item || !item->isVisible())
        return false;
    const QRectF shown = item->mapRectToScene(item->boundingRect());
    // Needs a started window. The bounds must lie wholly inside it: an item 20 high at scene y 790
    // in an 800-high window ends at 810 and fails.
    if (!QRectF(0, 0, m_window->width(), m_window->height()).contains(shown))
        return false;
    // Only clipping ancestors count: a parent that does not clip can be smaller than its child
    // without hiding it.
    for (QQuickItem *around = item->parentItem(); around; around = around->parentItem()) {
        if (around->clip() && !around->mapRectToScene(around->boundingRect()).contains(shown))
            return false;
    }
    return true;
}

QQuickItem *AppHarness::item(const QString &objectName) const
{
    QQuickItem *page = currentPage();
    if (!page)
        return nullptr;
    // The page itself is checked first, because findChild searches only its descendants.
    if (page->objectName() == objectName)
        return page;
    return page->findChild<QQuickItem *>(objectName);
}

QObject *AppHarness::screenBackend() const
{
    QQuickItem *page = currentPage();
    // Null when there is no page or its screen property holds no QObject.
    return page ? page->property("screen").value<QObject *>() : nullptr;
}

void AppHarness::click(QQuickItem *item)
{
    Q_ASSERT(item && m_window);
    // The centre in scene coordinates, which are the window's own: an item 100 by 40 at scene (10,
    // 20) is clicked at (60, 40).
    const QPointF centre = item->mapToScene(QPointF(item->width() / 2, item->height() / 2));
    QTest::mouseClick(m_window, Qt::LeftButton, Qt::NoModifier, centre.toPoint());
}

void AppHarness::typeText(const QString &text)
{
    // QTest has no keyClicks for a QWindow: one key press and release per code point. Plain
    // ASCII goes as its key (as a keyboard sends it); anything else as the text the keyboard
    // layout produced, surrogate pairs kept together in one event.
    for (const char32_t codePoint : text.toUcs4()) {
        // Printable ASCII only, 0x20 to 0x7e; a tab or newline takes the second way, as text with
        // no key code.
        if (codePoint >= 0x20 && codePoint < 0x7f) {
            QTest::keyClick(m_window, char(codePoint));
            continue;
        }
        const QString typed = QString::fromUcs4(&codePoint, 1);
        QTest::sendKeyEvent(QTest::Press, m_window, Qt::Key_unknown, typed, Qt::NoModifier);
        QTest::sendKeyEvent(QTest::Release, m_window, Qt::Key_unknown, typed, Qt::NoModifier);
    }
}

void AppHarness::pressKey(Qt::Key key)
{
    // Sent to the window, so it reaches whichever item holds the focus.
    QTest::keyClick(m_window, key);
}

void AppHarness::typeInto(QQuickItem *field, const QString &text)
{
    // The click gives the field focus, Ctrl+A selects its text and Backspace deletes the
    // selection; without those two keys the new text would be added to the old.
    click(field);
    QTest::keyClick(m_window, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(m_window, Qt::Key_Backspace);
    typeText(text);
}
