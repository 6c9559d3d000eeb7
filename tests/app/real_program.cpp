/*
 * Starts the built program for tests on a virtual X server: programEnvironment builds an
 * environment of its own, and startProgram launches the binary under it, with timing that starts
 * just before launch.
 */
#include "real_program.h"

QProcessEnvironment programEnvironment(const XServer &x, const QString &home)
{
    QProcessEnvironment env = x.environment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    env.insert(QStringLiteral("HOME"), home);
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), home + QStringLiteral("/config"));
    env.insert(QStringLiteral("XDG_DATA_HOME"), home + QStringLiteral("/data"));
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), home);
    // Renderer variables inherited from the server's environment are removed; a test that wants
    // one inserts it afterwards.
    for (const char *var : {"QT_QUICK_BACKEND", "QSG_RHI_BACKEND", "QMLSCENE_DEVICE", "LIBGL_ALWAYS_SOFTWARE", "GALLIUM_DRIVER"})
        env.remove(QLatin1String(var));
    return env;
}

bool startProgram(QProcess &program, const QProcessEnvironment &env, QElapsedTimer &started)
{
    program.setProcessEnvironment(env);
    // With merged channels, the program's log can be read from one stream.
    program.setProcessChannelMode(QProcess::MergedChannels);
    started.start();
    program.start(qEnvironmentVariable("QUORVEL_BUILD_DIR") + QStringLiteral("/bin/quorvel"), {});
    return program.waitForStarted(10000);
}
