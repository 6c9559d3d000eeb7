// The desktop portal's Screenshot call (org.freedesktop.portal.Screenshot, non-interactive)
// over a private connection to the session bus.
#pragma once

#include "pixman_resources.h"

#include <string>

// True when a portal on the session bus offers the Screenshot interface.
bool portal_screenshot_available();

// Takes a screenshot of the whole desktop; an a8r8g8b8 image, or null (the reason is printed, and
// *refused tells whether the desktop or its user said no). The file the portal wrote for us is
// removed once read.
PixmanImagePtr portal_take_screenshot(bool *refused = nullptr);

// The local path of a "file://" URI (percent escapes decoded); empty when it is not one.
std::string path_of_file_uri(const std::string &uri);
