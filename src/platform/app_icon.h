#pragma once

#include <QIcon>
#include <QString>

// The program's icon. Installed, it comes from the desktop's icon theme by the name "quorvel"
// (the name the desktop entry and the autostart entry use), so the theme's sizes and the user's
// theme apply; run from a build tree, from the asset bundle beside the executable.
namespace AppIcon {

QString themeName();

// True when <exe dir>/../../share/icons/hicolor holds our icon, as in the installed layout
// <prefix>/lib/quorvel/quorvel with the theme icons under <prefix>/share/icons.
bool isInstalled(const QString &executableDir);

// <exe dir>/data/quorvel_assets/assets/images/quorvel_icon.png
QString bundledIconPath(const QString &executableDir);

// For window icons: the theme icon when installed (the bundled file if the theme lacks it).
QIcon windowIcon(const QString &executableDir);
QIcon windowIcon();

// For desktop notifications (the "app_icon" of Notify, notify-send's --icon): the theme name
// when installed, otherwise the absolute path of the bundled file.
QString notificationIcon(const QString &executableDir);
QString notificationIcon();

} // namespace AppIcon
