/*
 * Reads a password for command-line tools without ever taking it as an argument. readLine reads
 * one line byte by byte, and promptHidden wraps it with echo turned off when standard input is a
 * terminal. read picks a single line for piped input and two hidden prompts that must agree for a
 * terminal.
 */
#include "password_input.h"

#include <cstdio>
#include <string>
#include <termios.h>
#include <unistd.h>

namespace {
std::optional<QString> readLine(FILE *in)
{
    std::string line;
    int c;
    bool any = false;
    while ((c = std::fgetc(in)) != EOF) {
        any = true;
        if (c == '\n')
            break;
        line.push_back(char(c));
    }
    // Only end of input before any byte yields nullopt; an empty line gives an empty string, which
    // callers treat separately.
    if (!any)
        return std::nullopt;
    // Strips a trailing carriage return so a line ending in CRLF gives the same password.
    if (!line.empty() && line.back() == '\r')
        line.pop_back();
    return QString::fromStdString(line);
}

std::optional<QString> promptHidden(const char *prompt)
{
    std::fputs(prompt, stderr);
    std::fflush(stderr);
    termios saved{};
    // tcgetattr fails when stdin is not a terminal; then echo is left alone and nothing is
    // restored.
    const bool haveTerm = tcgetattr(STDIN_FILENO, &saved) == 0;
    if (haveTerm) {
        termios quiet = saved;
        quiet.c_lflag &= ~tcflag_t(ECHO);
        // TCSAFLUSH also discards input typed before the prompt appeared, so stray keystrokes do
        // not become part of the password.
        tcsetattr(STDIN_FILENO, TCSAFLUSH, &quiet);
    }
    auto line = readLine(stdin);
    if (haveTerm)
        tcsetattr(STDIN_FILENO, TCSAFLUSH, &saved);
    // With echo off the user's Enter was not shown, so the newline is written here.
    std::fputc('\n', stderr);
    return line;
}
} // namespace

std::optional<QString> PasswordInput::read(QString *error)
{
    if (!isatty(STDIN_FILENO)) {
        auto line = readLine(stdin);
        if (!line || line->isEmpty()) {
            *error = QStringLiteral("no password on standard input");
            return std::nullopt;
        }
        return line;
    }
    auto first = promptHidden("Password: ");
    // The repeat prompt is skipped when the first read hit end of input.
    auto second = first ? promptHidden("Repeat password: ") : std::nullopt;
    if (!first || first->isEmpty()) {
        *error = QStringLiteral("no password given");
        return std::nullopt;
    }
    if (first != second) {
        *error = QStringLiteral("the two passwords differ");
        return std::nullopt;
    }
    return first;
}
