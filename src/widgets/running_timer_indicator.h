#pragma once

#include <QObject>
#include <QString>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

// The banner over the projects and tasks screens while a timer session runs: the timed task,
// "Stop" (and "Resume" while paused), and the way back to the task. Follows the tracking
// engine's signals; the clock beside it is a RunningClock.
class RunningTimerIndicator : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    // Set by the host screen: the project name it shows (tasks screen), or empty.
    Q_PROPERTY(QString projectName READ projectName WRITE setProjectName NOTIFY changed)
    Q_PROPERTY(bool isTimerRunning READ isTimerRunning NOTIFY changed)
    Q_PROPERTY(bool isTimerPaused READ isTimerPaused NOTIFY changed)
    // "Paused (idle) since 14:05" while paused, else empty.
    Q_PROPERTY(QString pausedText READ pausedText NOTIFY changed)
    Q_PROPERTY(QString taskText READ taskText NOTIFY changed)
    Q_PROPERTY(QString projectText READ projectText NOTIFY changed)

public:
    explicit RunningTimerIndicator(QObject *parent = nullptr);

    QString projectName() const { return m_projectName; }
    void setProjectName(const QString &name);
    bool isTimerRunning() const;
    bool isTimerPaused() const;
    QString taskText() const;
    QString projectText() const;
    QString pausedText() const;

    Q_INVOKABLE void stop();
    Q_INVOKABLE void resume();
    Q_INVOKABLE void open(); // emits openTaskDetail with the session's task and project

signals:
    void changed();
    void openTaskDetail(const QVariantMap &arguments);

private:
    QString m_projectName;
};
