// Owners for the X resources the capture backend holds: each is released exactly once, by the
// operation Xlib gives for it, whichever way the code that holds it ends.
#pragma once

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/Xrandr.h>

#include <memory>

struct DisplayCloser {
    void operator()(Display *display) const { XCloseDisplay(display); }
};
struct ImageDestroyer {
    void operator()(XImage *image) const { XDestroyImage(image); }
};
struct ScreenResourcesFreer {
    void operator()(XRRScreenResources *resources) const { XRRFreeScreenResources(resources); }
};
struct CrtcInfoFreer {
    void operator()(XRRCrtcInfo *crtc) const { XRRFreeCrtcInfo(crtc); }
};

using DisplayPtr = std::unique_ptr<Display, DisplayCloser>;
using ImagePtr = std::unique_ptr<XImage, ImageDestroyer>;
using ScreenResourcesPtr = std::unique_ptr<XRRScreenResources, ScreenResourcesFreer>;
using CrtcInfoPtr = std::unique_ptr<XRRCrtcInfo, CrtcInfoFreer>;
