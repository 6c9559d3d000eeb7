#pragma once

#include <QString>
#include <QStringList>

#include <optional>

class Database;

// The administrator's view of what was recorded: one block per timesheet with its user, task,
// capture span, tracked time, activity totals and the screenshot files on disk.
class Report
{
public:
    // All users, or only the one with `login` when it is not empty.
    static std::optional<QStringList> lines(Database &db, const QString &login, QString *error);
};
