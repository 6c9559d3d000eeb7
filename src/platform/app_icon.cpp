#include "platform/app_icon.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

namespace AppIcon {

QString themeName()
{
    return QStringLiteral("quorvel");
}

bool isInstalled(const QString &executableDir)
{
    const QString icon = QStringLiteral("/../../share/icons/hicolor/scalable/apps/") + themeName() + QStringLiteral(".svg");
    return QFileInfo::exists(QDir::cleanPath(executableDir + icon));
}

QString bundledIconPath(const QString &executableDir)
{
    return QDir::cleanPath(executableDir + QStringLiteral("/data/quorvel_assets/assets/images/quorvel_icon.png"));
}

QIcon windowIcon(const QString &executableDir)
{
    // The copy compiled into the program stands in when the bundle beside it is missing.
    const QString file = bundledIconPath(executableDir);
    const QIcon bundled(QFileInfo::exists(file) ? file : QStringLiteral(":/assets/images/quorvel_icon.png"));
    if (!isInstalled(executableDir))
        return bundled;
    return QIcon::fromTheme(themeName(), bundled);
}

QIcon windowIcon()
{
    return windowIcon(QCoreApplication::applicationDirPath());
}

QString notificationIcon(const QString &executableDir)
{
    return isInstalled(executableDir) ? themeName() : bundledIconPath(executableDir);
}

QString notificationIcon()
{
    return notificationIcon(QCoreApplication::applicationDirPath());
}

} // namespace AppIcon
