#include "utils/startup_manager.h"

#include "common/log.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

namespace {

// Characters that make an Exec argument need quoting.
bool isReserved(QChar c)
{
    static const QString reserved = QStringLiteral(" \t\n\"'\\><~|&;$*?#()`");
    return reserved.contains(c);
}

QString configHome()
{
    const QString xdg = qEnvironmentVariable("XDG_CONFIG_HOME");
    if (!xdg.isEmpty() && QDir::isAbsolutePath(xdg))
        return xdg;
    const QString home = qEnvironmentVariable("HOME");
    if (home.isEmpty())
        return {};
    return home + QStringLiteral("/.config");
}

QString runningExecutable()
{
    const QString path = QCoreApplication::applicationFilePath();
    const QString resolved = QFileInfo(path).canonicalFilePath();
    return resolved.isEmpty() ? path : resolved;
}

} // namespace

QString StartupManager::entryPath()
{
    const QString config = configHome();
    return config.isEmpty() ? QString() : config + QStringLiteral("/autostart/quorvel.desktop");
}

QString StartupManager::execValue(const QString &executable)
{
    QString argument;
    if (std::any_of(executable.cbegin(), executable.cend(), isReserved)) {
        // Inside double quotes, ", `, $ and \ take a backslash.
        argument = QStringLiteral("\"");
        for (const QChar c : executable) {
            if (c == QLatin1Char('"') || c == QLatin1Char('`') || c == QLatin1Char('$') || c == QLatin1Char('\\'))
                argument += QLatin1Char('\\');
            argument += c;
        }
        argument += QLatin1Char('"');
    } else {
        argument = executable;
    }
    // Then the rules of every string value: a backslash is written twice and control characters
    // as escapes; a percent sign would start a field code.
    QString value;
    for (const QChar c : argument) {
        if (c == QLatin1Char('\\'))
            value += QStringLiteral("\\\\");
        else if (c == QLatin1Char('\n'))
            value += QStringLiteral("\\n");
        else if (c == QLatin1Char('\t'))
            value += QStringLiteral("\\t");
        else if (c == QLatin1Char('\r'))
            value += QStringLiteral("\\r");
        else if (c == QLatin1Char('%'))
            value += QStringLiteral("%%");
        else
            value += c;
    }
    return value;
}

QString StartupManager::desktopEntry(const QString &executable)
{
    return QStringLiteral("[Desktop Entry]\n"
                          "Version=1.0\n"
                          "Type=Application\n"
                          "Name=Quorvel\n"
                          "Comment=Time tracking application\n"
                          "Exec=%1\n"
                          "Icon=quorvel\n"
                          "Terminal=false\n"
                          "StartupNotify=false\n"
                          "Categories=Office;ProjectManagement;\n")
        .arg(execValue(executable));
}

bool StartupManager::writeLinuxStartup(bool enabled)
{
    const QString path = entryPath();
    if (path.isEmpty())
        return false;
    const QString dir = QFileInfo(path).absolutePath();
    if (!QDir().mkpath(dir)) {
        logLine(lcPlatform, QStringLiteral("Error setting Linux startup: cannot create directory %1").arg(dir));
        return false;
    }
    if (enabled) {
        QSaveFile file(path);
        if (!file.open(QIODevice::WriteOnly)) {
            logLine(lcPlatform, QStringLiteral("Error setting Linux startup: ") + file.errorString());
            return false;
        }
        file.write(desktopEntry(runningExecutable()).toUtf8());
        if (!file.commit()) {
            logLine(lcPlatform, QStringLiteral("Error setting Linux startup: ") + file.errorString());
            return false;
        }
        logLine(lcPlatform, QStringLiteral("Created autostart entry at: ") + path);
        return true;
    }
    QFile file(path);
    if (file.exists() || QFileInfo(path).isSymLink()) {
        if (!file.remove()) {
            logLine(lcPlatform, QStringLiteral("Error setting Linux startup: ") + file.errorString());
            return false;
        }
        logLine(lcPlatform, QStringLiteral("Removed autostart entry"));
    }
    return true;
}

QCoro::Task<bool> StartupManager::setStartWithSystem(bool enabled)
{
    co_return writeLinuxStartup(enabled);
}

QCoro::Task<bool> StartupManager::isStartupEnabled()
{
    const QString path = entryPath();
    co_return !path.isEmpty() && QFileInfo::exists(path);
}
