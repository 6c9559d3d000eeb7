#pragma once

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

class ClockTimer;

// The running clock in the tile of the timed task, with its own one-second refresh.
class RunningTimerBadge : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString elapsedText READ elapsedText NOTIFY elapsedChanged)

public:
    explicit RunningTimerBadge(QObject *parent = nullptr);
    QString elapsedText() const;

signals:
    void elapsedChanged();

private:
    void tick();

    qint64 m_elapsedSeconds = 0;
    ClockTimer *m_ticker = nullptr;
};
