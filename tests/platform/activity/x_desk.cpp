/*
 * Drives an X server from a test through a single Xlib connection: XTest injects keys, buttons and
 * pointer motion; window properties and client messages create, name and activate top-level
 * windows; and XInput2 raw events count key presses. Nearly every call ends in XSync, so the
 * server has handled the request before the method returns. createWindow and activate depend on a
 * window manager, because WM_STATE and activation requests come only from one. Without
 * startWindowManager, createWindow returns 0 after its 5-second wait. The destructor stops the
 * window manager before it closes the display.
 */
#include "x_desk.h"

#include <QDeadlineTimer>
#include <QThread>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XInput2.h>
#include <X11/extensions/XTest.h>
#include <unistd.h>

// m_display is null when the server cannot be reached, and isOpen reports that to the caller.
XDesk::XDesk(const QString &display) : m_display(XOpenDisplay(display.toLocal8Bit().constData()))
{
}

// Asks the window manager to quit, waits 3 seconds, then kills it and waits briefly again so the
// process has ended before the QProcess is destroyed.
XDesk::~XDesk()
{
    if (m_windowManager) {
        m_windowManager->terminate();
        if (!m_windowManager->waitForFinished(3000))
            m_windowManager->kill();
        m_windowManager->waitForFinished(1000);
    }
    if (m_display)
        XCloseDisplay(m_display);
}

// down true presses the key and false releases it. CurrentTime sends the event with no delay.
void XDesk::key(unsigned keycode, bool down)
{
    XTestFakeKeyEvent(m_display, keycode, down, CurrentTime);
    XSync(m_display, False);
}

void XDesk::tap(unsigned keycode)
{
    key(keycode, true);
    key(keycode, false);
}

// Press and release are both queued first and then synced once.
void XDesk::click(unsigned button)
{
    XTestFakeButtonEvent(m_display, button, True, CurrentTime);
    XTestFakeButtonEvent(m_display, button, False, CurrentTime);
    XSync(m_display, False);
}

void XDesk::moveBy(int dx, int dy)
{
    XTestFakeRelativeMotionEvent(m_display, dx, dy, CurrentTime);
    XSync(m_display, False);
}

void XDesk::moveTo(int x, int y)
{
    // A screen of -1 makes XTest use the screen the pointer is on, so x and y are root coordinates
    // there.
    XTestFakeMotionEvent(m_display, -1, x, y, CurrentTime);
    XSync(m_display, False);
}

// Core KeyPress events reach this client only when they are delivered to window. Raw presses are
// selected on the root for all master devices, so they are counted whatever has the focus. The
// version query announces the XI2 version this client speaks before XI2 events are selected.
void XDesk::watchKeys(unsigned long window)
{
    XSelectInput(m_display, window, KeyPressMask);
    unsigned char bits[XIMaskLen(XI_LASTEVENT)] = {};
    XISetMask(bits, XI_RawKeyPress);
    XIEventMask mask{XIAllMasterDevices, int(sizeof bits), bits};
    int major = 2, minor = 2;
    XIQueryVersion(m_display, &major, &minor);
    XISelectEvents(m_display, DefaultRootWindow(m_display), &mask, 1);
    XSync(m_display, False);
}

// XSync first pulls in events caused by the requests made so far. The queue is then drained, so
// each call counts only what arrived since the previous one, and other event types are discarded.
XDesk::KeyPresses XDesk::keyPresses()
{
    XSync(m_display, False);
    KeyPresses presses;
    while (XPending(m_display)) {
        XEvent event;
        XNextEvent(m_display, &event);
        if (event.type == GenericEvent && event.xcookie.evtype == XI_RawKeyPress)
            ++presses.raw;
        else if (event.type == KeyPress)
            ++presses.core;
    }
    return presses;
}

// Creates a 300x200 window at (50,50) with a white background and no border. The instance name is
// fixed, and the class comes from wmClass.
unsigned long XDesk::createWindow(const QByteArray &wmClass, bool withPid)
{
    const Window root = DefaultRootWindow(m_display);
    const Window window = XCreateSimpleWindow(m_display, root, 50, 50, 300, 200, 0, 0, 0xffffff);
    XClassHint hint{const_cast<char *>("quorvel-test"), const_cast<char *>(wmClass.constData())};
    XSetClassHint(m_display, window, &hint);
    if (withPid) {
        // Format-32 properties are passed to Xlib as an array of long, which is why the pid is
        // held in an unsigned long.
        const unsigned long pid = ::getpid();
        XChangeProperty(m_display, window, XInternAtom(m_display, "_NET_WM_PID", False), XA_CARDINAL,
                        32, PropModeReplace, reinterpret_cast<const unsigned char *>(&pid), 1);
    }
    XMapWindow(m_display, window);
    XSync(m_display, False);
    // Activation requests count only once the window manager manages the window. A window
    // manager that has only just put up its check window may not redirect maps yet, so map
    // again until it takes the window.
    const Atom wmState = XInternAtom(m_display, "WM_STATE", False);
    // Polls every 10 ms for up to 5 seconds. On attempts 25, 50 and so on (about every 250 ms), it
    // unmaps and maps the window again so that a window manager which has begun redirecting can
    // catch the map.
    QDeadlineTimer deadline(5000);
    for (int attempt = 1; !deadline.hasExpired(); ++attempt) {
        Atom type = None;
        int format = 0;
        unsigned long count = 0, after = 0;
        unsigned char *data = nullptr;
        // Only the returned type matters here: it is None while the window manager has not set
        // WM_STATE.
        XGetWindowProperty(m_display, window, wmState, 0, 2, False, AnyPropertyType, &type, &format,
                           &count, &after, &data);
        if (data)
            XFree(data);
        if (type != None)
            return window;
        if (attempt % 25 == 0) {
            XUnmapWindow(m_display, window);
            XMapWindow(m_display, window);
        }
        QThread::msleep(10);
    }
    return 0;
}

void XDesk::setTitle(unsigned long window, const QByteArray &bytes, bool latin1)
{
    // The bytes are stored unconverted. Format 8 makes their count the property length.
    const Atom property = latin1 ? XA_WM_NAME : XInternAtom(m_display, "_NET_WM_NAME", False);
    const Atom type = latin1 ? XA_STRING : XInternAtom(m_display, "UTF8_STRING", False);
    XChangeProperty(m_display, window, property, type, 8, PropModeReplace,
                    reinterpret_cast<const unsigned char *>(bytes.constData()), int(bytes.size()));
    XSync(m_display, False);
}

void XDesk::activate(unsigned long window)
{
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = XInternAtom(m_display, "_NET_ACTIVE_WINDOW", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = 2; // from a pager: no focus-stealing prevention
    event.xclient.data.l[1] = CurrentTime;
    // Under EWMH the window manager receives a root-window client message through its
    // SubstructureRedirect selection, so these masks are what make the request reach it.
    XSendEvent(m_display, DefaultRootWindow(m_display), False,
               SubstructureRedirectMask | SubstructureNotifyMask, &event);
    XSync(m_display, False);
}

void XDesk::destroyWindow(unsigned long window)
{
    XDestroyWindow(m_display, window);
    XSync(m_display, False);
}

// Translates the window's own centre into root coordinates, which takes in any reparenting by the
// window manager. For 300x200 the local point is (150,100). If either query fails, the result is a
// null QPoint (0,0).
QPoint XDesk::centreOf(unsigned long window)
{
    XWindowAttributes attributes{};
    Window child = None;
    int x = 0, y = 0;
    if (!XGetWindowAttributes(m_display, window, &attributes)
        || !XTranslateCoordinates(m_display, window, DefaultRootWindow(m_display), attributes.width / 2,
                                  attributes.height / 2, &x, &y, &child))
        return {};
    return {x, y};
}

// Returns 0 when the root has no usable _NET_ACTIVE_WINDOW, for example with no window manager or
// with nothing active.
unsigned long XDesk::activeWindow()
{
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char *data = nullptr;
    unsigned long window = 0;
    if (XGetWindowProperty(m_display, DefaultRootWindow(m_display),
                           XInternAtom(m_display, "_NET_ACTIVE_WINDOW", False), 0, 1, False,
                           XA_WINDOW, &type, &format, &count, &after, &data) == Success
        && data && count == 1)
        window = reinterpret_cast<unsigned long *>(data)[0];
    if (data)
        XFree(data);
    return window;
}

// Stderr is forwarded and stdout is discarded. After a successful start, it polls every 20 ms for
// up to 10 seconds until the root carries a single-window _NET_SUPPORTING_WM_CHECK, the sign that
// the window manager is running.
bool XDesk::startWindowManager(const QProcessEnvironment &environment)
{
    m_windowManager = std::make_unique<QProcess>();
    m_windowManager->setProcessEnvironment(environment);
    m_windowManager->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    m_windowManager->setStandardOutputFile(QProcess::nullDevice());
    m_windowManager->start(QStringLiteral("openbox"), {QStringLiteral("--sm-disable")});
    if (!m_windowManager->waitForStarted(5000))
        return false;
    const Atom check = XInternAtom(m_display, "_NET_SUPPORTING_WM_CHECK", False);
    QDeadlineTimer deadline(10000);
    while (!deadline.hasExpired()) {
        Atom type = None;
        int format = 0;
        unsigned long count = 0, after = 0;
        unsigned char *data = nullptr;
        const bool managed = XGetWindowProperty(m_display, DefaultRootWindow(m_display), check, 0, 1,
                                                False, XA_WINDOW, &type, &format, &count, &after, &data)
                == Success
            && count == 1;
        if (data)
            XFree(data);
        if (managed)
            return true;
        QThread::msleep(20);
    }
    return false;
}
