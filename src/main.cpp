#include <QGuiApplication>
#include <QQmlApplicationEngine>

#include <QCoro/QCoroTask>

#include "app/app_setup.h"

int main(int argc, char *argv[])
{
    QGuiApplication app(argc, argv);
    configureApplication();
    QQmlApplicationEngine engine;
    QCoro::connect(startUserInterface(engine), &app, [](bool started) {
        // Queued: the start may finish before the event loop runs, when exit() would be lost.
        if (!started)
            QMetaObject::invokeMethod(qApp, [] { QCoreApplication::exit(1); }, Qt::QueuedConnection);
    });
    return app.exec();
}
