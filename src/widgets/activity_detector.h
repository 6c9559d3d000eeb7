#pragma once

#include <QPointF>
#include <QPointer>
#include <QQuickItem>
#include <QSet>
#include <QtQml/qqmlregistration.h>

#include <optional>

class QQuickWindow;

// Wraps the whole user interface and reports the input that reaches the window - key presses,
// pointer presses and hover movement - to the tracking engine. It only watches: every event
// goes on to the controls as usual.
class ActivityDetector : public QQuickItem
{
    Q_OBJECT
    QML_ELEMENT

public:
    explicit ActivityDetector(QQuickItem *parent = nullptr);
    ~ActivityDetector() override;

protected:
    void itemChange(ItemChange change, const ItemChangeData &value) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void watch(QQuickWindow *window);
    void handleKeyEvent(QEvent *event);
    void handlePointerDown();
    void handleHover(const QPointF &position);

    QPointer<QQuickWindow> m_window;
    QSet<quint64> m_pressedKeys;
    std::optional<QPointF> m_lastPointerPosition;
};
