#pragma once

#include <QObject>
#include <QString>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

class ClockTimer;

// The banner over the projects and tasks screens while a timer session runs: the timed task,
// its clock, "Stop", and the way back to the task. Polls the tracking engine once a second.
class RunningTimerIndicator : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    // Set by the host screen: the project name it shows (tasks screen), or empty.
    Q_PROPERTY(QString projectName READ projectName WRITE setProjectName NOTIFY changed)
    Q_PROPERTY(bool isTimerRunning READ isTimerRunning NOTIFY changed)
    Q_PROPERTY(QString taskText READ taskText NOTIFY changed)
    Q_PROPERTY(QString projectText READ projectText NOTIFY changed)
    Q_PROPERTY(QString elapsedText READ elapsedText NOTIFY changed)

public:
    explicit RunningTimerIndicator(QObject *parent = nullptr);

    QString projectName() const { return m_projectName; }
    void setProjectName(const QString &name);
    bool isTimerRunning() const;
    QString taskText() const;
    QString projectText() const;
    QString elapsedText() const;

    Q_INVOKABLE void stop();
    Q_INVOKABLE void open(); // emits openTaskDetail with the session's task and project

signals:
    void changed();
    void openTaskDetail(const QVariantMap &arguments);

private:
    void tick();

    QString m_projectName;
    qint64 m_elapsedSeconds = 0;
    ClockTimer *m_ticker = nullptr;
};
