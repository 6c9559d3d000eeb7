#include <QGuiApplication>
#include <QQmlApplicationEngine>
#include <QQmlExtensionPlugin>

#include <QCoro/QCoroTask>

#include "app/app_setup.h"
#include "app/renderer_choice.h"
#include "app/single_instance.h"
#include "common/log.h"
#include "platform/activity/activity_backend_choice.h"
#include "platform/allocator_policy.h"
#include "platform/graphical_session.h"
#include "platform/window_manager.h"
#include "services/native_activity_tracker.h"
#include "services/tracking_engine.h"
#include "utils/taskbar_timer.h"
#include "utils/tray_icon.h"

Q_IMPORT_QML_PLUGIN(QuorvelPlugin)

int main(int argc, char *argv[])
{
    returnLargeBlocksWhenFreed();
    if (!GraphicalSession::available())
        return GraphicalSession::reportMissing();
    QGuiApplication app(argc, argv);
    installLogHandler();
    SingleInstance instance([] { WindowManager::instance().restoreAndRaise(); });
    if (instance.claim() == SingleInstance::Claim::alreadyRunning)
        return 0;
    applySceneRendererChoice();
    configureApplication();
    // System-wide activity counts for this session, where the desktop allows them.
    NativeActivityTracker::instance()->setBackend(ActivityBackendChoice::forThisSession(&app));
    // A tray icon and the dock entry's timer where the desktop offers them; neither is needed.
    TrayIcon tray(TrackingEngine::instance());
    TaskbarTimer taskbar(TrackingEngine::instance());
    QQmlApplicationEngine engine;
    QCoro::connect(startUserInterface(engine), &app, [](bool started) {
        // Queued: the start may finish before the event loop runs, when exit() would be lost.
        if (!started)
            QMetaObject::invokeMethod(qApp, [] { QCoreApplication::exit(1); }, Qt::QueuedConnection);
    });
    return app.exec();
}
