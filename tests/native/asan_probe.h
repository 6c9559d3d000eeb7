#pragma once

#include <QProcess>
#include <QProcessEnvironment>
#include <QString>

// The capture library built with AddressSanitizer, put through start/capture/stop cycles in a
// child process (leak checks on) in the given environment.
struct AsanProbeRun
{
    bool finished = false;
    bool exitedCleanly = false;
    QString report; // the child's standard error: the sanitizer's findings, if any
};

inline AsanProbeRun runAsanProbeCycles(QProcessEnvironment env, int cycles)
{
    const QString build = QString::fromLocal8Bit(qgetenv("QUORVEL_BUILD_DIR"));
    env.insert(QStringLiteral("ASAN_OPTIONS"), QStringLiteral("detect_leaks=1:halt_on_error=1:exitcode=98"));
    env.insert(QStringLiteral("LSAN_OPTIONS"), QStringLiteral("exitcode=97"));
    QProcess probe;
    probe.setProcessEnvironment(env);
    probe.setStandardOutputFile(QProcess::nullDevice());
    probe.start(build + QStringLiteral("/bin/pixvane_probe_asan"),
                {build + QStringLiteral("/bin/asan/libpixvane_asan.so"), QStringLiteral("cycles"), QString::number(cycles)});
    AsanProbeRun run;
    run.finished = probe.waitForFinished(300000);
    run.report = QString::fromLocal8Bit(probe.readAllStandardError());
    run.exitedCleanly = probe.exitStatus() == QProcess::NormalExit && probe.exitCode() == 0;
    return run;
}
