#pragma once

// Whether a display the window can go to is there, checked before Qt starts (Qt's platform
// plugin aborts the process without one). A platform chosen explicitly (QT_QPA_PLATFORM other
// than xcb or wayland, such as offscreen) counts as there.
namespace GraphicalSession {

bool available();

// The one line that says why the program cannot start; returns the exit status (1).
int reportMissing();

} // namespace GraphicalSession
