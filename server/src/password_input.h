#pragma once

#include <QString>

#include <optional>

// Reads a password for an administration command: from the terminal without echo (asked
// twice) when standard input is a terminal, otherwise the first line of standard input.
// Never from the command line, where other users could see it in the process list.
class PasswordInput
{
public:
    static std::optional<QString> read(QString *error);
};
