#pragma once

#include <QObject>
#include <QPointer>
#include <QString>

#include <QQuickWindow>

// The window manager facility over the program's one window. The engine configures it before the
// window exists (start-up waits for the engine before loading the first screen); the settings are
// kept and applied when the window is attached, and at once afterwards.
// With close protection on, a close request (window manager, Alt+F4) does not close the window:
// it is reported through closeRequested() and the listener decides.
class WindowManager : public QObject
{
    Q_OBJECT
public:
    static WindowManager &instance();

    void ensureInitialized();
    void attachWindow(QQuickWindow *window);
    QQuickWindow *window() const { return m_window; }

    void setIcon(const QString &path);
    void setTitle(const QString &title);
    void setPreventClose(bool on);
    void setAlwaysOnTop(bool on);
    bool isAlwaysOnTop() const { return m_alwaysOnTop; }
    void minimize();
    // Where a tray icon is shown, hides the window to it; otherwise minimises as minimize() does.
    void minimizeToTray();
    void setTrayAvailable(bool available) { m_trayAvailable = available; }
    bool isTrayAvailable() const { return m_trayAvailable; }
    void restoreAndRaise();
    void destroy(); // closes the window for good and ends the program

    // A file of the asset bundle that lies beside the executable:
    // <exe dir>/data/quorvel_assets/<relative>.
    static QString assetPath(const QString &relative);

signals:
    void closeRequested();
    void minimized();
    void hiddenToTray();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    WindowManager() = default;
    void applyAll();
    void releaseGraphics();

    QPointer<QQuickWindow> m_window;
    QString m_iconPath;
    QString m_title;
    bool m_preventClose = false;
    bool m_alwaysOnTop = false;
    bool m_destroying = false;
    bool m_wasMinimized = false;
    bool m_trayAvailable = false;
};
