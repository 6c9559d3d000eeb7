// KWin's ScreenShot2 interface (org.kde.KWin.ScreenShot2 over a private session-bus connection):
// raw pixels of the workspace or of one screen, written by KWin into a pipe. KWin answers only a
// program whose executable is the Exec of an installed desktop file that lists the interface in
// X-KDE-DBUS-Restricted-Interfaces; others get an authorisation error.
#pragma once

#include "pixman_resources.h"

#include <string>

// True when KWin offers the interface and lets this program capture (a one-pixel capture is
// tried); otherwise false, with KWin's answer printed.
bool kwin_screenshot_available();

// The whole workspace, or the screen named `screen` (a connector name such as "Virtual-0"), in
// the screens' own pixels; null when KWin gives no picture (the reason is printed).
PixmanImagePtr kwin_capture_workspace();
PixmanImagePtr kwin_capture_screen(const std::string &screen);
