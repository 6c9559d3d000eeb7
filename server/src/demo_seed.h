#pragma once

#include <QString>

#include <optional>

class Database;

// A realistic small organisation for trying Quorvel: three projects with stages and tasks,
// and one user "demo" assigned to all of them, whose password is generated at random.
class DemoSeed
{
public:
    struct Result
    {
        QString login;
        QString password;
    };

    static constexpr const char *login = "demo";

    // Seeds an empty database only; answers the demo user's credentials.
    static std::optional<Result> seed(Database &db, QString *error);
};
