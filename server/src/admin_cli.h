#pragma once

#include <QStringList>

class Database;

// The command line of quorvel-server: "serve" (the default) and the administration commands
// that create users, projects, stages, tasks and assignments, set the capture settings,
// seed the demo organisation and print the report.
class AdminCli
{
public:
    // Runs the command in `arguments` (argv, program name first); answers the exit status.
    static int run(const QStringList &arguments);
};
