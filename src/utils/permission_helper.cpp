#include "utils/permission_helper.h"

#include "common/log.h"

#include <QCoreApplication>
#include <QProcess>

#include <QCoro/QCoroSignal>

#include <memory>

QCoro::Task<PermissionHelper::Outcome> PermissionHelper::enableEnhancedTracking()
{
    // The user name goes in as one argument: never through a shell.
    const QString user = qEnvironmentVariable("USER");
    auto process = std::make_unique<QProcess>();
    process->setProgram(QStringLiteral("pkexec"));
    process->setArguments({QStringLiteral("usermod"), QStringLiteral("-a"), QStringLiteral("-G"),
                           QStringLiteral("input"), user});
    process->setProcessChannelMode(QProcess::ForwardedChannels);
    process->setInputChannelMode(QProcess::ForwardedInputChannel);
    process->start();
    // The administrator may take as long as they like to authenticate: no time limit here.
    while (process->state() != QProcess::NotRunning)
        co_await qCoro(process.get(), &QProcess::stateChanged);
    if (process->error() == QProcess::FailedToStart) {
        const QString error = process->errorString();
        logLine(lcPlatform, QStringLiteral("Enable enhanced tracking: ") + error);
        co_return Outcome{false, error};
    }
    if (process->exitStatus() != QProcess::NormalExit || process->exitCode() != 0) {
        logLine(lcPlatform, QStringLiteral("Enable enhanced tracking: Permission denied (exit code %1)").arg(process->exitCode()));
        co_return Outcome{false, QCoreApplication::translate("PermissionHelper", "Permission denied")};
    }
    logLine(lcPlatform, QStringLiteral("Enhanced tracking enabled for the input group"));
    co_return Outcome{true, {}};
}
