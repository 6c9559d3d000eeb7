// Which output KWin counts as active: the one under the pointer, or the one holding the active
// window, as the user set KWin (org.kde.KWin's activeOutputName; no authorisation needed).
#pragma once

#include <string>

// The output's connector name ("Virtual-1"); empty when KWin does not answer.
std::string kwin_active_output();
