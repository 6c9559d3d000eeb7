#include "platform/window_manager.h"

#include "platform/app_icon.h"

#include <QCoreApplication>
#include <QDir>
#include <QEvent>
#include <QGuiApplication>
#include <QIcon>
#include <QQuickWindow>
#include <QTimer>

#include <malloc.h>

WindowManager &WindowManager::instance()
{
    static WindowManager *manager = new WindowManager;
    return *manager;
}

void WindowManager::ensureInitialized()
{
    // The window system connection exists once the QGuiApplication does; nothing else to set up.
    if (!qobject_cast<QGuiApplication *>(QCoreApplication::instance()))
        qFatal("The window manager facility needs a QGuiApplication");
}

QString WindowManager::assetPath(const QString &relative)
{
    return QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("data/quorvel_assets/") + relative);
}

void WindowManager::attachWindow(QQuickWindow *window)
{
    if (m_window == window)
        return;
    if (m_window)
        m_window->removeEventFilter(this);
    m_window = window;
    if (!window)
        return;
    window->installEventFilter(this);
    // A minimised window gives its graphics memory back (the software OpenGL of a virtual or
    // remote desktop holds over 100 MB for a shown window); it is made again when restored.
    window->setPersistentGraphics(false);
    window->setPersistentSceneGraph(false);
    applyAll();
}

void WindowManager::applyAll()
{
    if (!m_window)
        return;
    if (!m_iconPath.isEmpty())
        setIcon(m_iconPath);
    if (!m_title.isEmpty())
        m_window->setTitle(m_title);
    if (m_alwaysOnTop)
        m_window->setFlag(Qt::WindowStaysOnTopHint, true);
}

void WindowManager::setIcon(const QString &path)
{
    m_iconPath = path;
    // Installed, the icon theme's "quorvel" wins (the user's theme and every size); the file is
    // its fallback and the icon of a build tree.
    const QIcon icon = AppIcon::isInstalled(QCoreApplication::applicationDirPath())
        ? QIcon::fromTheme(AppIcon::themeName(), QIcon(path))
        : QIcon(path);
    QGuiApplication::setWindowIcon(icon);
    if (m_window)
        m_window->setIcon(icon);
}

void WindowManager::setTitle(const QString &title)
{
    m_title = title;
    if (m_window)
        m_window->setTitle(title);
}

void WindowManager::setPreventClose(bool on)
{
    m_preventClose = on;
}

void WindowManager::setAlwaysOnTop(bool on)
{
    if (m_alwaysOnTop == on)
        return;
    m_alwaysOnTop = on;
    // Changing flags of a shown window recreates its native window; keep it where it was.
    if (m_window)
        m_window->setFlag(Qt::WindowStaysOnTopHint, on);
}

void WindowManager::minimize()
{
    if (m_window)
        m_window->showMinimized();
}

void WindowManager::minimizeToTray()
{
    if (!m_trayAvailable) {
        minimize();
        return;
    }
    if (!m_window)
        return;
    m_window->hide();
    releaseGraphics();
    emit hiddenToTray();
}

void WindowManager::restoreAndRaise()
{
    if (!m_window)
        return;
    if (m_window->windowStates() & Qt::WindowMinimized)
        m_window->setWindowStates(m_window->windowStates() & ~Qt::WindowMinimized);
    m_window->show();
    m_window->raise();
    m_window->requestActivate();
}

void WindowManager::destroy()
{
    m_destroying = true;
    if (m_window) {
        m_window->close();
        m_window->destroy();
    }
    // exit(), not quit(): quit() asks windows to close, and a protected one would refuse.
    QCoreApplication::exit(0);
}

void WindowManager::releaseGraphics()
{
    if (!m_window)
        return;
    m_window->releaseResources();
    // After the render thread let go of its buffers, hand the freed pages back to the system.
    QTimer::singleShot(500, this, [] { malloc_trim(0); });
}

bool WindowManager::eventFilter(QObject *watched, QEvent *event)
{
    if (watched != m_window)
        return false;
    if (event->type() == QEvent::Close && m_preventClose && !m_destroying) {
        event->ignore();
        emit closeRequested();
        return true;
    }
    if (event->type() == QEvent::WindowStateChange) {
        const bool isMinimized = m_window->windowStates() & Qt::WindowMinimized;
        if (isMinimized && !m_wasMinimized) {
            releaseGraphics();
            emit minimized();
        }
        m_wasMinimized = isMinimized;
    }
    return false;
}
