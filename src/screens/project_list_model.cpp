#include "screens/project_list_model.h"

#include "screens/display_format.h"

void ProjectListModel::setProjects(const QList<Project> &projects)
{
    const int before = count();
    beginResetModel();
    m_projects = projects;
    endResetModel();
    if (count() != before)
        emit countChanged();
}

QString ProjectListModel::displayName(const Project &project)
{
    return project.name.value_or(QStringLiteral("Unnamed Project"));
}

int ProjectListModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : count();
}

QVariant ProjectListModel::data(const QModelIndex &index, int role) const
{
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    const Project &project = m_projects.at(index.row());
    switch (role) {
    case NameRole:
        return displayName(project);
    case InitialsRole:
        return DisplayFormat::projectInitials(displayName(project));
    case TodayRole:
        return DisplayFormat::shortHours(project.hoursToday);
    case TodayActiveRole:
        return project.hoursToday > 0;
    case WeekRole:
        return DisplayFormat::shortHours(project.hoursThisWeek);
    default:
        return {};
    }
}

QHash<int, QByteArray> ProjectListModel::roleNames() const
{
    return {{NameRole, "name"}, {InitialsRole, "initials"}, {TodayRole, "today"}, {TodayActiveRole, "todayActive"}, {WeekRole, "week"}};
}
