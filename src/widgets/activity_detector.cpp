/*
 * Counts user input for the tracking engine by filtering the events of the window that holds this
 * item. itemChange moves the filter whenever the item changes window. eventFilter sends key, press
 * and hover events to three handlers that call the engine singleton. The set of held keys makes
 * each press count once, and the last pointer position turns hover into distance between
 * successive points.
 */
#include "widgets/activity_detector.h"

#include "services/tracking_engine.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QQuickWindow>
#include <QTouchEvent>

#include <cmath>

namespace {

// The key as the keyboard layout names it, or its scan code when it has no name.
quint64 logicalKey(const QKeyEvent *event)
{
    // Scan codes get bit 40 set so they cannot equal a Qt key code, which is a non-negative int.
    // For example, an unnamed key with scan code 100 becomes 2^40 + 100.
    return event->key() != 0 && event->key() != Qt::Key_unknown ? static_cast<quint64>(event->key())
                                                                : (quint64(1) << 40) | event->nativeScanCode();
}

} // namespace

ActivityDetector::ActivityDetector(QQuickItem *parent) : QQuickItem(parent)
{
}

ActivityDetector::~ActivityDetector()
{
    // Removes the filter while the window still exists. The QPointer is null if the window was
    // destroyed first, and then nothing is removed.
    watch(nullptr);
}

void ActivityDetector::itemChange(ItemChange change, const ItemChangeData &value)
{
    // value.window is null when the item leaves its scene, which removes the filter.
    if (change == ItemSceneChange)
        watch(value.window);
    QQuickItem::itemChange(change, value);
}

void ActivityDetector::watch(QQuickWindow *window)
{
    // For the same window the filter is not installed a second time, which would count every event
    // twice.
    if (m_window == window)
        return;
    if (m_window)
        m_window->removeEventFilter(this);
    m_window = window;
    if (m_window)
        m_window->installEventFilter(this);
}

bool ActivityDetector::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_window) {
        switch (event->type()) {
        case QEvent::KeyPress:
        case QEvent::KeyRelease:
            handleKeyEvent(event);
            break;
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonDblClick:
        case QEvent::TouchBegin:
        case QEvent::TabletPress:
            handlePointerDown();
            break;
        case QEvent::MouseMove: {
            const auto *mouse = static_cast<QMouseEvent *>(event);
            // Moving with a button held is a drag, not hover: not counted.
            if (mouse->buttons() == Qt::NoButton)
                handleHover(mouse->position());
            break;
        }
        case QEvent::HoverMove:
            handleHover(static_cast<QHoverEvent *>(event)->position());
            break;
        case QEvent::Leave:
            // Forgetting the position makes the first hover after re-entry a new start, not a jump
            // from where the pointer left.
            m_lastPointerPosition.reset();
            break;
        default:
            break;
        }
    }
    return false; // never consumed
}

void ActivityDetector::handleKeyEvent(QEvent *event)
{
    const auto *key = static_cast<QKeyEvent *>(event);
    // Auto-repeat releases leave the key in the set, so a held key stays held until its real
    // release.
    if (event->type() == QEvent::KeyRelease) {
        if (!key->isAutoRepeat())
            m_pressedKeys.remove(logicalKey(key));
        return;
    }
    if (key->isAutoRepeat())
        return;
    const quint64 logical = logicalKey(key);
    // A second key-down without a key-up in between counts nothing. Each press is counted
    // here only, once.
    if (m_pressedKeys.contains(logical))
        return;
    m_pressedKeys.insert(logical);
    auto *engine = TrackingEngine::instance();
    if (engine->isTimerRunning())
        engine->recordKeystroke(); // the engine ignores it while paused
}

void ActivityDetector::handlePointerDown()
{
    auto *engine = TrackingEngine::instance();
    // Presses count only while a session runs unpaused. Unlike keys, presses have no duplicate
    // guard.
    if (!engine->isTimerPaused() && engine->isTimerRunning())
        engine->recordMouseClick();
}

void ActivityDetector::handleHover(const QPointF &position)
{
    auto *engine = TrackingEngine::instance();
    // Returning here also skips updating the position, so the first move after resuming is
    // measured from the last point seen before the pause.
    if (engine->isTimerPaused() || !engine->isTimerRunning())
        return;
    if (m_lastPointerPosition) {
        const QPointF delta = position - *m_lastPointerPosition;
        const double distance = std::hypot(delta.x(), delta.y());
        // A move of one pixel or less records nothing, but the position still advances, so small
        // jitter never adds up. For example, a move from (0,0) to (3,4) records 5.
        if (distance > 1.0)
            engine->recordMouseMovement(static_cast<qint64>(std::llround(distance)));
    }
    m_lastPointerPosition = position;
}
