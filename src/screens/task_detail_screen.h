#pragma once

#include <QDateTime>
#include <QObject>
#include <QString>
#include <QVariant>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

#include <QCoro/QCoroTask>

#include "services/work_records.h"

#include <optional>

class ClockTimer;

// One task of one project: its clock, its time figures, and starting, stopping and resuming
// its timer session through the tracking engine. The session's part comes from the engine, so
// the clock, Resume and Stop work when the task's details cannot be loaded.
class TaskDetailScreen : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(bool isLoading READ isLoading NOTIFY changed)
    Q_PROPERTY(QString errorMessage READ errorMessage NOTIFY changed) // empty: none
    Q_PROPERTY(QString taskName READ taskName NOTIFY changed)
    Q_PROPERTY(QString taskInitial READ taskInitial NOTIFY changed)
    Q_PROPERTY(QString projectName READ projectName NOTIFY changed)
    Q_PROPERTY(bool isRunning READ isRunning NOTIFY changed)
    Q_PROPERTY(bool isPaused READ isPaused NOTIFY changed)
    Q_PROPERTY(QString elapsedText READ elapsedText NOTIFY clockChanged)
    Q_PROPERTY(QString todayText READ todayText NOTIFY clockChanged)
    Q_PROPERTY(QString weekText READ weekText NOTIFY clockChanged)
    Q_PROPERTY(QString descriptionText READ descriptionText NOTIFY changed)
    Q_PROPERTY(bool hasRecentActivity READ hasRecentActivity NOTIFY changed)
    // The description field's text; taken over when a timer starts.
    Q_PROPERTY(QString descriptionDraft READ descriptionDraft WRITE setDescriptionDraft NOTIFY descriptionDraftChanged)
    Q_PROPERTY(QString supportEmail READ supportEmail CONSTANT)

public:
    explicit TaskDetailScreen(QObject *parent = nullptr);

    bool isLoading() const { return m_isLoading; }
    QString errorMessage() const { return m_errorMessage; }
    QString taskName() const;
    QString taskInitial() const;
    QString projectName() const;
    bool isRunning() const { return m_isRunning; }
    bool isPaused() const;
    QString elapsedText() const;
    QString todayText() const;
    QString weekText() const;
    QString descriptionText() const { return m_descriptionText; }
    bool hasRecentActivity() const { return !m_descriptionText.isEmpty() && m_descriptionTime.isValid(); }
    QString descriptionDraft() const { return m_descriptionDraft; }
    void setDescriptionDraft(const QString &text);
    static QString supportEmail() { return QStringLiteral("support@quorvel.app"); }

    qint64 elapsedSeconds() const { return m_elapsedSeconds; }
    std::optional<Task> task() const { return m_task; }

    // The route argument, read after the first frame.
    Q_INVOKABLE void setRouteArgument(const QVariant &argument);
    Q_INVOKABLE void loadTaskDetails();
    Q_INVOKABLE void toggleTimer();
    Q_INVOKABLE void resumeTimer();
    // The answer to confirmSwitchTask: true is "Switch Task".
    Q_INVOKABLE void answerSwitch(bool switchTask);
    // The answer to explainScreenshots: true is "Continue".
    Q_INVOKABLE void answerScreenshots(bool proceed);

    QCoro::Task<> fetchTaskDetails();
    QCoro::Task<> startTracking();
    QCoro::Task<> stopTracking();
    QCoro::Task<> autoStartIfWanted();

signals:
    void changed();
    // The figures that grow with a running session; every change() brings them too, the
    // second's tick only them.
    void clockChanged();
    void descriptionDraftChanged();
    void confirmSwitchTask(const QString &runningName, const QString &taskName);
    void switchAnswered(bool switchTask);
    // Before the desktop asks the worker about screenshots (GNOME on Wayland, once).
    void explainScreenshots();
    void screenshotsAnswered(bool proceed);
    void showSuccess(const QString &message);
    void showError(const QString &message);

private:
    QCoro::Task<bool> screenshotsAllowedToAsk();
    void followExistingSession();
    void followEngine(); // the session started, stopped or changed task elsewhere
    void showNote();     // the worker's own description of this task, kept on this machine
    void startDisplayTimer();
    void stopDisplayTimer();
    void tick();
    // Applies the details record; a failure text when a member has the wrong type.
    void applyDetails(const TaskDetails &details);

    std::optional<Task> m_task;
    std::optional<Project> m_project;
    double m_hoursToday = 0; // from the task's details
    double m_hoursThisWeek = 0;
    // The session's tracked seconds when the details were loaded: what it added since counts
    // into today and this week (the server's figures do not know it yet).
    qint64 m_trackedAtLoad = 0;
    bool m_isLoading = true;
    QString m_errorMessage;
    bool m_isRunning = false;
    qint64 m_elapsedSeconds = 0;
    QString m_descriptionText;
    QDateTime m_descriptionTime;
    QString m_descriptionDraft;
    bool m_busy = false; // a start or stop is in progress
    ClockTimer *m_displayTimer = nullptr;
};
