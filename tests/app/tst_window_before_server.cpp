// The window does not wait for the server: with a stored server that takes connections and never
// answers, the real program still draws its first screen (the splash) while the engine's settings
// call is outstanding. The program's own no-progress rule would end that call only after a minute.
#include "first_frame_watch.h"
#include "real_program.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QtTest>

class TestWindowBeforeServer : public QObject
{
    Q_OBJECT

private slots:
    void windowShowsWhileTheServerIsSilent()
    {
        QString error;
        auto x = XServer::startXvfb(1280, 800, 24, true, &error);
        QVERIFY2(x, qPrintable(error));
        // Listening, so connections complete, but nothing is ever read or answered.
        QTcpServer silent;
        QVERIFY(silent.listen(QHostAddress::LocalHost));
        QTemporaryDir home;
        QVERIFY(home.isValid());
        QVERIFY(QDir().mkpath(home.filePath(QStringLiteral("config/quorvel"))));
        QFile preferences(home.filePath(QStringLiteral("config/quorvel/preferences.json")));
        QVERIFY(preferences.open(QIODevice::WriteOnly));
        const QJsonObject stored{{QStringLiteral("base_url"), QStringLiteral("http://127.0.0.1:%1").arg(silent.serverPort())},
                                 {QStringLiteral("api_key"), QStringLiteral("stored-key")}};
        preferences.write(QJsonDocument(stored).toJson());
        preferences.close();

        QProcessEnvironment env = programEnvironment(*x, home.path());
        env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), QStringLiteral("disabled:"));
        FirstFrameWatch watch(x->display());
        QVERIFY(watch.isValid());
        QProcess program;
        QElapsedTimer started;
        QVERIFY(startProgram(program, env, started));
        const FirstFrameWatch::Times times = watch.wait(program.processId(), started, 30000);
        QTRY_VERIFY(silent.hasPendingConnections()); // the program did ask the server
        program.kill();
        program.waitForFinished(5000);
        QVERIFY2(times.drawnMs >= 0, program.readAll().right(3000).constData());
    }
};

QTEST_GUILESS_MAIN(TestWindowBeforeServer)

#include "tst_window_before_server.moc"
