#pragma once

#include <QString>
#include <QStringList>

#include <QCoro/QCoroTask>

#include <chrono>

// Runs a program with an argument vector, never through a shell, and waits for it to end.
class ProcessRunner
{
public:
    struct Result
    {
        bool started = false; // false: the program could not be started (missing, not executable)
        int exitCode = -1;    // meaningful when started and it exited normally
        QString error;        // why it did not start or did not finish
    };

    ProcessRunner() = delete;

    // A program still running after `timeout` is killed and reported as an error, so a hung
    // helper (a sound player waiting on a dead sound server) never blocks its caller for good.
    static QCoro::Task<Result> run(QString program, QStringList arguments,
                                   std::chrono::milliseconds timeout = std::chrono::seconds(10));
};
