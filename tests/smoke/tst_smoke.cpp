#include <QtTest>
#include "app/qml_module.h"
#include <QQmlEngine>
#include <QQmlComponent>

// The QML module of the static core library registers and loads.
class TestSmoke : public QObject {
    Q_OBJECT
private slots:
    void moduleLoads()
    {
        registerQuorvelQmlModule();
        QQmlEngine engine;
        engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
        QQmlComponent c(&engine);
        c.setData("import QtQuick\nimport Quorvel\nItem {}", QUrl());
        QScopedPointer<QObject> o(c.create());
        QVERIFY2(o, qPrintable(c.errorString()));
    }
};
QTEST_GUILESS_MAIN(TestSmoke)
#include "tst_smoke.moc"
