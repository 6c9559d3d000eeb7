#pragma once

#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QMetaType>
#include <QString>

#include <optional>

#include "services/server_values.h"

// What the user works on, as the server sends it. Every member is optional on the wire; each
// record reads its members once, the same way for every screen.

// A project the user is assigned to; screens hand it on as a route argument.
struct Project
{
    Q_GADGET
    Q_PROPERTY(QString name READ nameText)

public:
    std::optional<qint64> id; // none when the server sent no usable id
    std::optional<QString> name;
    double hoursToday = 0;
    double hoursThisWeek = 0;

    QString nameText() const { return name.value_or(QString()); }

    // None, with the reason in *error, when the value is not an object.
    static std::optional<Project> fromJson(const QJsonValue &value, QString *error = nullptr);
};

// A task of a project; the tasks screen hands it on to the task detail screen.
struct Task
{
    Q_GADGET
    Q_PROPERTY(QString name READ nameText)

public:
    std::optional<qint64> id;
    std::optional<QString> name;
    std::optional<qint64> stageId;
    std::optional<QString> stageName;
    double hoursToday = 0;

    QString nameText() const { return name.value_or(QString()); }

    static std::optional<Task> fromJson(const QJsonValue &value, QString *error = nullptr);
};

// A stage of a project's task board.
struct Stage
{
    std::optional<qint64> id;
    std::optional<QString> name;
    double taskCount = 0;
    QJsonValue sequence; // the server's ordering, only written to the log

    static std::optional<Stage> fromJson(const QJsonValue &value, QString *error = nullptr);
};

// The projects answer: the user's projects in the server's order (entries that are not
// records left out) and the month's total.
struct ProjectsAnswer
{
    AnswerStatus status;
    QList<Project> projects;
    double totalMonthlyHours = 0;

    static std::optional<ProjectsAnswer> fromJson(const QJsonObject &answer, QString *error = nullptr);
};

// The tasks answer of one project.
struct TasksAnswer
{
    AnswerStatus status;
    QList<Task> tasks;
    QList<Stage> stages;
    double hoursToday = 0;
    double hoursThisWeek = 0;
    double hoursThisMonth = 0;
    QJsonValue tasksSent;  // as sent, for the log
    QJsonValue stagesSent; // as sent, for the log

    static std::optional<TasksAnswer> fromJson(const QJsonObject &answer, QString *error = nullptr);
};

// The user's figures for one task.
struct TaskDetails
{
    double minutesToday = 0; // whole minutes
    double minutesThisWeek = 0;
    QString description;
    std::optional<qint64> lastTimesheetId;

    // None, with the reason, for a fraction of a minute today or a timesheet id that is not an
    // integer.
    static std::optional<TaskDetails> fromJson(const QJsonValue &value, QString *error = nullptr);
};

// The task details answer; the details are read only from an accepted answer that has them.
struct TaskDetailsAnswer
{
    AnswerStatus status;
    std::optional<TaskDetails> details;

    static std::optional<TaskDetailsAnswer> fromJson(const QJsonObject &answer, QString *error = nullptr);
};

Q_DECLARE_METATYPE(Project)
Q_DECLARE_METATYPE(Task)
