/*
 * Measures when a process first maps and first draws a top-level window on an X server, using the
 * Damage extension over a connection of its own. The constructor opens that connection, installs
 * an error handler that swallows errors, checks for Damage and listens for window creation on the
 * root window. wait() gives each newly created window a damage record and stops at the first
 * damage on a window whose _NET_WM_PID is the given pid and which shows at least three sampled
 * colours; it remembers that window. drawnDuring() then collects raw damage rectangles on that
 * window for a fixed time. Both loops poll the connection in 20 ms steps, so their time limits
 * hold even when no events come.
 */
#include "first_frame_watch.h"

#include <QHash>
#include <QSet>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/Xdamage.h>

#include <poll.h>

namespace {

// Windows come and go while we look at them; their errors mean only "gone".
int ignoreErrors(Display *, XErrorEvent *)
{
    // Returning without action keeps Xlib from ending the process; the calls below then see a
    // failure only through their return values or empty replies.
    return 0;
}

// Reads one 32-bit CARDINAL of _NET_WM_PID. The result is 0 when the property is missing, has
// another type, or the window is gone.
qint64 windowPid(Display *display, Window window)
{
    const Atom pidAtom = XInternAtom(display, "_NET_WM_PID", False);
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char *data = nullptr;
    qint64 pid = 0;
    if (XGetWindowProperty(display, window, pidAtom, 0, 1, False, XA_CARDINAL, &type, &format, &count, &after, &data) == Success
        && data && format == 32 && count == 1)
        pid = qint64(*reinterpret_cast<unsigned long *>(data));
    if (data)
        XFree(data);
    return pid;
}

// Drawn content: a grid of samples over the window shows at least three colours (a background,
// text and an image), which no cleared or half-prepared window does.
bool showsContent(Display *display, Window window)
{
    XWindowAttributes attributes{};
    if (!XGetWindowAttributes(display, window, &attributes) || attributes.map_state != IsViewable)
        return false;
    // Copies the whole window to client memory. Sampling every fourth pixel in both directions
    // keeps the set small: a 400×300 window gives 100×75 = 7500 samples.
    XImage *image = XGetImage(display, window, 0, 0, unsigned(attributes.width), unsigned(attributes.height), AllPlanes, ZPixmap);
    if (!image)
        return false;
    QSet<unsigned long> colours;
    for (int y = 0; y < attributes.height; y += 4)
        for (int x = 0; x < attributes.width; x += 4)
            colours.insert(XGetPixel(image, x, y));
    XDestroyImage(image);
    return colours.size() >= 3;
}

} // namespace

// Shared by wait() and drawnDuring(): the connection, the Damage event base, one damage record per
// created window, and the window that wait() found.
struct FirstFrameWatch::State
{
    Display *display = nullptr;
    int damageEvent = 0;
    QHash<Window, Damage> damages;
    Window drawn = 0; // the window of the first frame
};

FirstFrameWatch::FirstFrameWatch(const QString &display) : d(std::make_unique<State>())
{
    d->display = XOpenDisplay(display.toLocal8Bit().constData());
    if (!d->display)
        return;
    // The handler is process-wide, so it also covers the calls made by showsContent and windowPid.
    XSetErrorHandler(ignoreErrors);
    int damageError = 0;
    if (!XDamageQueryExtension(d->display, &d->damageEvent, &damageError)) {
        XCloseDisplay(d->display);
        d->display = nullptr;
        return;
    }
    // SubstructureNotify on the root delivers CreateNotify for new top-level windows, including
    // the window manager's frames.
    XSelectInput(d->display, DefaultRootWindow(d->display), SubstructureNotifyMask);
    // Syncing puts the selection into effect before the caller starts the program, so its first
    // window is not missed.
    XSync(d->display, False);
}

FirstFrameWatch::~FirstFrameWatch()
{
    if (d->display)
        XCloseDisplay(d->display);
}

bool FirstFrameWatch::isValid() const
{
    return d->display != nullptr;
}

FirstFrameWatch::Times FirstFrameWatch::wait(qint64 pid, const QElapsedTimer &started, int timeoutMs)
{
    Times times;
    Display *display = d->display;
    while (display && started.elapsed() < timeoutMs && times.drawnMs < 0) {
        if (!XPending(display)) {
            pollfd fd{ConnectionNumber(display), POLLIN, 0};
            poll(&fd, 1, 20);
            continue;
        }
        XEvent event;
        XNextEvent(display, &event);
        if (event.type == CreateNotify && !d->damages.contains(event.xcreatewindow.window)) {
            const Window window = event.xcreatewindow.window;
            // The window manager takes top-level windows into its frames: follow them there.
            XSelectInput(display, window, StructureNotifyMask);
            // NonEmpty reports once each time the damage region goes from empty to non-empty. The
            // subtract below empties it again, so the next drawing reports anew.
            d->damages.insert(window, XDamageCreate(display, window, XDamageReportNonEmpty));
        } else if (event.type == MapNotify && d->damages.contains(event.xmap.window)) {
            // Only the first map of a window of this process counts.
            if (times.mappedMs < 0 && windowPid(display, event.xmap.window) == pid)
                times.mappedMs = started.elapsed();
        } else if (event.type == d->damageEvent + XDamageNotify) {
            const auto *damage = reinterpret_cast<const XDamageNotifyEvent *>(&event);
            XDamageSubtract(display, damage->damage, None, None);
            // Damage on a frame or on another process's window fails the pid check. A half-drawn
            // window fails showsContent and waits for its next damage.
            if (windowPid(display, damage->drawable) == pid && showsContent(display, damage->drawable)) {
                times.drawnMs = started.elapsed();
                d->drawn = damage->drawable;
            }
        }
    }
    // The records are dropped whether the frame was found or time ran out, so later drawing stops
    // producing events.
    for (const Damage damage : std::as_const(d->damages))
        XDamageDestroy(display, damage);
    d->damages.clear();
    // Passing True discards events still queued, so drawnDuring starts from an empty queue.
    if (display)
        XSync(display, True);
    return times;
}

QList<QRect> FirstFrameWatch::drawnDuring(int ms, QSize *windowSize)
{
    QList<QRect> rects;
    Display *display = d->display;
    // Without a first frame from wait() there is no window to watch, and the list stays empty.
    if (!display || !d->drawn)
        return rects;
    XWindowAttributes attributes{};
    XGetWindowAttributes(display, d->drawn, &attributes);
    if (windowSize)
        *windowSize = QSize(attributes.width, attributes.height);
    // Raw rectangles report every drawn area separately, unlike the level reporting used in
    // wait().
    const Damage damage = XDamageCreate(display, d->drawn, XDamageReportRawRectangles);
    XSync(display, True); // a new damage record first reports the whole window
    QElapsedTimer elapsed;
    elapsed.start();
    while (elapsed.elapsed() < ms) {
        if (!XPending(display)) {
            pollfd fd{ConnectionNumber(display), POLLIN, 0};
            poll(&fd, 1, 20);
            continue;
        }
        XEvent event;
        XNextEvent(display, &event);
        if (event.type == d->damageEvent + XDamageNotify) {
            const auto *notify = reinterpret_cast<const XDamageNotifyEvent *>(&event);
            // Damage events from any other record are skipped.
            if (notify->damage == damage)
                rects << QRect(notify->area.x, notify->area.y, notify->area.width, notify->area.height);
        }
    }
    XDamageDestroy(display, damage);
    XSync(display, True);
    return rects;
}
