/*
 * Runs one program without blocking the event loop, with stdin and stdout tied to the null device
 * and stderr passed through. It then reports whether the program started, its exit code or why it
 * failed.
 */
#include "platform/process_runner.h"

#include <QProcess>
#include <QStandardPaths>

#include <QCoro/QCoroProcess>

#include <memory>

QCoro::Task<ProcessRunner::Result> ProcessRunner::run(QString program, QStringList arguments,
                                                      std::chrono::milliseconds timeout)
{
    Result result;
    auto process = std::make_unique<QProcess>();
    process->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process->setStandardOutputFile(QProcess::nullDevice());
    process->setStandardInputFile(QProcess::nullDevice());
    // A program that cannot be found fails inside start() itself; awaiting "started" would
    // only wait for a signal that never comes.
    if (QStandardPaths::findExecutable(program).isEmpty() && !program.contains(QLatin1Char('/'))) {
        // Reached only for a bare name missing from PATH; a name containing a slash is left to
        // start() to report.
        result.error = QStringLiteral("%1: not found on PATH").arg(program);
        co_return result;
    }
    process->start(program, arguments);
    // start() may already have reached Running or failed back to NotRunning; only Starting needs
    // the five-second wait.
    bool started = process->state() == QProcess::Running;
    if (process->state() == QProcess::Starting)
        started = co_await qCoro(*process).waitForStarted(std::chrono::seconds(5));
    if (!started) {
        result.error = QStringLiteral("%1: %2").arg(program, process->errorString());
        co_return result;
    }
    result.started = true;
    const bool finished = co_await qCoro(*process).waitForFinished(timeout);
    if (!finished) {
        // After the kill, a blocking wait of up to one second reaps the process before the task
        // destroys it.
        process->kill();
        process->waitForFinished(1000);
        result.error = QStringLiteral("%1 did not finish within %2 ms").arg(program).arg(timeout.count());
        co_return result;
    }
    if (process->exitStatus() != QProcess::NormalExit) {
        result.error = QStringLiteral("%1 crashed").arg(program);
        co_return result;
    }
    // exitCode stays -1 on every error path above.
    result.exitCode = process->exitCode();
    co_return result;
}
