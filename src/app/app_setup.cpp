#include "app/app_setup.h"

#include "app/app_translation.h"
#include "app/theme.h"
#include "common/clock.h"
#include "platform/app_icon.h"
#include "platform/window_manager.h"
#include "services/tracking_engine.h"

#include <QFont>
#include <QGuiApplication>
#include <QIcon>
#include <QLocale>
#include <QQmlApplicationEngine>
#include <QQuickStyle>
#include <QQuickWindow>

void configureApplication()
{
    QCoreApplication::setOrganizationName(QStringLiteral("Quorvel"));
    QCoreApplication::setApplicationName(QStringLiteral("quorvel"));
    QGuiApplication::setDesktopFileName(QStringLiteral("quorvel"));
    installTranslation(QLocale::system().uiLanguages());
    // The style can be chosen only before the first QML engine loads the controls; tests start
    // the root several times in one process.
    static bool styleSet = false;
    if (!styleSet) {
        QQuickStyle::setStyle(QStringLiteral("Material"));
        styleSet = true;
    }
    QGuiApplication::setFont(QFont(Theme::fontFamily()));
}

QUrl quorvelAppUrl()
{
    return QUrl(QStringLiteral("qrc:/qt/qml/Quorvel/app/QuorvelApp.qml"));
}

QCoro::Task<bool> startUserInterface(QQmlApplicationEngine &engine)
{
    // The tracking engine sets up its window settings, notifications and queue at once; its
    // settings then come from the server, which may be slow or silent, and the window does not
    // wait for them. The outbox opens after the first frame.
    TrackingEngine *tracking = TrackingEngine::instance();
    QCoro::connect(tracking->initialize(TrackingEngine::OutboxOpening::OnRequest), tracking, [] {});
    engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
    engine.load(quorvelAppUrl());
    if (engine.rootObjects().isEmpty())
        co_return false;
    auto *window = qobject_cast<QQuickWindow *>(engine.rootObjects().constFirst());
    if (!window)
        co_return false;
    applyWindowIdentity(window);
    WindowManager::instance().attachWindow(window);
    window->show();
    // Kept uploads are read once the first frame is on screen (or soon, for a window that stays
    // hidden), so they never compete with the window for the processor or the disk.
    QObject::connect(window, &QQuickWindow::frameSwapped, tracking, &TrackingEngine::openOutbox, Qt::SingleShotConnection);
    ClockTimer::singleShot(std::chrono::seconds(2), tracking, [tracking] { tracking->openOutbox(); });
    co_return true;
}

void applyWindowIdentity(QWindow *window)
{
    const QIcon icon = AppIcon::windowIcon();
    QGuiApplication::setWindowIcon(icon);
    window->setIcon(icon);
    window->setTitle(QStringLiteral("Quorvel"));
}
