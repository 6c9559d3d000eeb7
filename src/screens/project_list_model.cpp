/*
 * Gives each project tile its name, initials and short-form hours. The initials are built from the
 * display name, so a project without a name gets the initials of the fallback text.
 */
#include "screens/project_list_model.h"

#include "screens/display_format.h"

QString ProjectListModel::displayName(const Project &project)
{
    return project.name.value_or(tr("Unnamed Project"));
}

// An invalid row, or a role not listed here, gives an empty QVariant.
QVariant ProjectListModel::data(const QModelIndex &index, int role) const
{
    const Project *record = recordAt(index);
    if (!record)
        return {};
    const Project &project = *record;
    switch (role) {
    case NameRole:
        return displayName(project);
    case InitialsRole:
        return DisplayFormat::projectInitials(displayName(project));
    case TodayRole:
        return DisplayFormat::shortHours(project.hoursToday);
    case TodayActiveRole:
        // True only for positive hours; zero or negative reads as inactive.
        return project.hoursToday > 0;
    case WeekRole:
        return DisplayFormat::shortHours(project.hoursThisWeek);
    default:
        return {};
    }
}

QHash<int, QByteArray> ProjectListModel::roleNames() const
{
    // These keys are the property names the tile delegates use.
    return {{NameRole, "name"}, {InitialsRole, "initials"}, {TodayRole, "today"}, {TodayActiveRole, "todayActive"}, {WeekRole, "week"}};
}
