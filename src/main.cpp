#include <QGuiApplication>
#include <QQmlApplicationEngine>
#include "app/qml_module.h"

int main(int argc, char *argv[])
{
    QGuiApplication app(argc, argv);
    registerQuorvelQmlModule();
    QQmlApplicationEngine engine;
    engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
    engine.load(QUrl(QStringLiteral("qrc:/qt/qml/Quorvel/app/Main.qml")));
    if (engine.rootObjects().isEmpty()) return 1;
    return app.exec();
}
