#pragma once

#include <QString>

class Database;

// The schema, created and upgraded step by step. PRAGMA user_version holds the number of
// steps applied; a file written by a newer server (higher version) is refused, not guessed at.
class Schema
{
public:
    static int latestVersion();
    static bool migrate(Database &db, QString *error);
    // Applies steps up to `version` only; lets tests build an older file.
    static bool migrateTo(Database &db, int version, QString *error);
};
