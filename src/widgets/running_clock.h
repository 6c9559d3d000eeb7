#pragma once

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

class ClockTimer;

// The session's tracked time as clock text ("00:05:09"), for a clock on screen. It follows the
// engine's state at once and ticks once a second only while it is active (shown) and the session
// runs unpaused; nothing ticks for a clock nobody sees.
class RunningClock : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(bool active READ isActive WRITE setActive NOTIFY activeChanged)
    Q_PROPERTY(QString text READ text NOTIFY textChanged)
    Q_PROPERTY(qint64 seconds READ seconds NOTIFY textChanged)

public:
    explicit RunningClock(QObject *parent = nullptr);

    bool isActive() const { return m_active; }
    void setActive(bool active);
    QString text() const;
    qint64 seconds() const { return m_seconds; }
    bool isTicking() const;

signals:
    void activeChanged();
    void textChanged();

private:
    void refresh();
    void followEngine(); // ticks or not, as the state now says

    bool m_active = true;
    qint64 m_seconds = 0;
    ClockTimer *m_ticker;
};
