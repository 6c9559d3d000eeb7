#include "services/work_records.h"

#include "common/json_text.h"

#include <QJsonArray>

#include <cmath>

namespace {

bool notAnObject(const QJsonValue &value, const char *what, QString *error)
{
    if (value.isObject())
        return false;
    if (error)
        *error = QStringLiteral("%1 is not a record").arg(QLatin1String(what));
    return true;
}

// The records of a list member; entries that are not records cannot be shown or opened.
template <typename Record>
QList<Record> records(const QJsonValue &list)
{
    QList<Record> result;
    for (const QJsonValue &entry : list.toArray())
        if (std::optional<Record> record = Record::fromJson(entry))
            result << *record;
    return result;
}

} // namespace

std::optional<Project> Project::fromJson(const QJsonValue &value, QString *error)
{
    if (notAnObject(value, "project", error))
        return std::nullopt;
    const QJsonObject object = value.toObject();
    Project project;
    project.id = ServerValues::id(object.value(QStringLiteral("id")));
    project.name = ServerValues::text(object.value(QStringLiteral("name")));
    project.hoursToday = ServerValues::number(object.value(QStringLiteral("hours_today")));
    project.hoursThisWeek = ServerValues::number(object.value(QStringLiteral("hours_this_week")));
    return project;
}

std::optional<Task> Task::fromJson(const QJsonValue &value, QString *error)
{
    if (notAnObject(value, "task", error))
        return std::nullopt;
    const QJsonObject object = value.toObject();
    Task task;
    task.id = ServerValues::id(object.value(QStringLiteral("id")));
    task.name = ServerValues::text(object.value(QStringLiteral("name")));
    task.stageId = ServerValues::id(object.value(QStringLiteral("stage_id")));
    task.stageName = ServerValues::text(object.value(QStringLiteral("stage_name")));
    task.hoursToday = ServerValues::number(object.value(QStringLiteral("hours_today")));
    return task;
}

std::optional<Stage> Stage::fromJson(const QJsonValue &value, QString *error)
{
    if (notAnObject(value, "stage", error))
        return std::nullopt;
    const QJsonObject object = value.toObject();
    Stage stage;
    stage.id = ServerValues::id(object.value(QStringLiteral("id")));
    stage.name = ServerValues::text(object.value(QStringLiteral("name")));
    stage.taskCount = ServerValues::number(object.value(QStringLiteral("task_count")));
    stage.sequence = object.value(QStringLiteral("sequence"));
    return stage;
}

std::optional<ProjectsAnswer> ProjectsAnswer::fromJson(const QJsonObject &answer, QString *)
{
    ProjectsAnswer result;
    result.status = AnswerStatus::fromJson(answer);
    result.projects = records<Project>(answer.value(QStringLiteral("projects")));
    result.totalMonthlyHours = ServerValues::number(answer.value(QStringLiteral("total_monthly_hours")));
    return result;
}

std::optional<TasksAnswer> TasksAnswer::fromJson(const QJsonObject &answer, QString *)
{
    TasksAnswer result;
    result.status = AnswerStatus::fromJson(answer);
    result.tasksSent = answer.value(QStringLiteral("tasks"));
    result.stagesSent = answer.value(QStringLiteral("stages"));
    result.tasks = records<Task>(result.tasksSent);
    result.stages = records<Stage>(result.stagesSent);
    result.hoursToday = ServerValues::number(answer.value(QStringLiteral("hours_today")));
    result.hoursThisWeek = ServerValues::number(answer.value(QStringLiteral("hours_this_week")));
    result.hoursThisMonth = ServerValues::number(answer.value(QStringLiteral("hours_this_month")));
    return result;
}

std::optional<TaskDetails> TaskDetails::fromJson(const QJsonValue &value, QString *error)
{
    if (notAnObject(value, "data", error))
        return std::nullopt;
    const QJsonObject object = value.toObject();
    const QJsonValue today = object.value(QStringLiteral("time_spent_today"));
    const QJsonValue lastTimesheet = object.value(QStringLiteral("last_timesheet_id"));
    TaskDetails details;
    details.minutesToday = ServerValues::number(today);
    if (details.minutesToday > 0 && details.minutesToday != std::floor(details.minutesToday)) {
        if (error)
            *error = QStringLiteral("time_spent_today is not a whole number of minutes: %1").arg(formatLogValue(today));
        return std::nullopt;
    }
    // JSON integers only (a whole real such as 12.0 reads as one).
    const QVariant timesheet = lastTimesheet.toVariant();
    if (!lastTimesheet.isNull() && !lastTimesheet.isUndefined() && timesheet.typeId() != QMetaType::LongLong) {
        if (error)
            *error = QStringLiteral("last_timesheet_id is not an integer: %1").arg(formatLogValue(lastTimesheet));
        return std::nullopt;
    }
    if (timesheet.typeId() == QMetaType::LongLong)
        details.lastTimesheetId = timesheet.toLongLong();
    details.minutesThisWeek = ServerValues::number(object.value(QStringLiteral("time_spent_weekly")));
    details.description = ServerValues::text(object.value(QStringLiteral("description"))).value_or(QString());
    return details;
}

std::optional<TaskDetailsAnswer> TaskDetailsAnswer::fromJson(const QJsonObject &answer, QString *error)
{
    TaskDetailsAnswer result;
    result.status = AnswerStatus::fromJson(answer);
    const QJsonValue data = answer.value(QStringLiteral("data"));
    if (!result.status.accepted || data.isNull() || data.isUndefined())
        return result;
    QString reason;
    result.details = TaskDetails::fromJson(data, &reason);
    if (!result.details) {
        if (error)
            *error = reason;
        return std::nullopt;
    }
    return result;
}
