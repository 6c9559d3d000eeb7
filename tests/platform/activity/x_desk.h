#pragma once

#include <QByteArray>
#include <QPoint>
#include <QProcess>
#include <QString>

#include <memory>

typedef struct _XDisplay Display;

// The test's own hands on an X server: input injected through XTest, top-level windows
// created, named, activated and destroyed, and a real window manager (openbox) to run.
class XDesk
{
public:
    explicit XDesk(const QString &display);
    ~XDesk();
    XDesk(const XDesk &) = delete;
    XDesk &operator=(const XDesk &) = delete;

    bool isOpen() const { return m_display != nullptr; }

    // Input through XTest; each call is flushed and synced with the server.
    void key(unsigned keycode, bool down);
    void tap(unsigned keycode);
    void click(unsigned button);
    void moveBy(int dx, int dy);
    void moveTo(int x, int y);

    // Counts the key presses the server sends from now on: raw ones on the root, and core
    // ones (auto-repeats included) delivered to window.
    void watchKeys(unsigned long window);
    struct KeyPresses
    {
        int raw = 0;
        int core = 0;
    };
    KeyPresses keyPresses();

    // A mapped top-level window with the given WM_CLASS class; 0 on failure.
    unsigned long createWindow(const QByteArray &wmClass, bool withPid);
    // Sets _NET_WM_NAME (type UTF8_STRING) to raw bytes, or WM_NAME (STRING) when latin1.
    void setTitle(unsigned long window, const QByteArray &bytes, bool latin1 = false);
    // Asks the window manager to activate the window (a pager's request).
    void activate(unsigned long window);
    void destroyWindow(unsigned long window);
    // Where the middle of the window is on the screen (the window manager placed it).
    QPoint centreOf(unsigned long window);
    unsigned long activeWindow();

    // Starts openbox and waits until it manages the screen.
    bool startWindowManager(const QProcessEnvironment &environment);

private:
    Display *m_display = nullptr;
    std::unique_ptr<QProcess> m_windowManager;
};
