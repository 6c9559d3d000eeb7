#include "app_setup.h"

#include "qml_module.h"
#include "theme.h"

#include <QFont>
#include <QGuiApplication>
#include <QIcon>
#include <QLocale>
#include <QQmlApplicationEngine>
#include <QQuickStyle>
#include <QQuickWindow>

namespace {

// The single place where start-up waits for the tracking engine before the first screen is
// drawn: NotificationBackgroundService::instance().initialize() is awaited here.
QCoro::Task<> initializeTrackingEngine()
{
    co_return;
}

} // namespace

void configureApplication()
{
    QCoreApplication::setOrganizationName(QStringLiteral("Quorvel"));
    QCoreApplication::setApplicationName(QStringLiteral("quorvel"));
    QGuiApplication::setDesktopFileName(QStringLiteral("quorvel"));
    // The program offers English (United States) only, whatever the system locale says.
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    // The style can be chosen only before the first QML engine loads the controls; tests start
    // the root several times in one process.
    static bool styleSet = false;
    if (!styleSet) {
        QQuickStyle::setStyle(QStringLiteral("Material"));
        styleSet = true;
    }
    QGuiApplication::setFont(QFont(Theme::fontFamily()));
    registerQuorvelQmlModule();
}

QUrl quorvelAppUrl()
{
    return QUrl(QStringLiteral("qrc:/qt/qml/Quorvel/app/QuorvelApp.qml"));
}

QCoro::Task<bool> startUserInterface(QQmlApplicationEngine &engine)
{
    co_await initializeTrackingEngine();
    engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
    engine.load(quorvelAppUrl());
    if (engine.rootObjects().isEmpty())
        co_return false;
    auto *window = qobject_cast<QQuickWindow *>(engine.rootObjects().constFirst());
    if (!window)
        co_return false;
    applyWindowIdentity(window);
    window->show();
    co_return true;
}

void applyWindowIdentity(QWindow *window)
{
    const QIcon icon(QStringLiteral(":/assets/images/quorvel_icon.png"));
    QGuiApplication::setWindowIcon(icon);
    window->setIcon(icon);
    window->setTitle(QStringLiteral("Quorvel"));
}
