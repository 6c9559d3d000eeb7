#include <QtTest>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQmlExtensionPlugin>

Q_IMPORT_QML_PLUGIN(QuorvelPlugin)

// The QML module, a static plugin of the core library, registers and loads.
class TestSmoke : public QObject {
    Q_OBJECT
private slots:
    void moduleLoads()
    {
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
