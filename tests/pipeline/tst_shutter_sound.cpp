// The shutter sound lookup and the system-command fallback. The library is bound (bin/lib) but
// never started here, so the sound always goes to the "aplay" fallback.
#include "log_capture.h"
#include "pipeline_support.h"
#include "services/pixvane_service.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <QCoro/QCoroTask>

using namespace PipelineSupport;

class TestShutterSound : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void lookupOrder_data();
    void lookupOrder();
    void installedSoundInBuildTree();
    void unstartedLibraryGoesToSystemCommand_data();
    void unstartedLibraryGoesToSystemCommand();
    void missingPlayerIsLogged();

private:
    QString installedSound() const
    {
        return QCoreApplication::applicationDirPath()
               + QStringLiteral("/data/quorvel_assets/assets/sounds/camera_shutter.wav");
    }
};

void TestShutterSound::initTestCase()
{
    qunsetenv("DISPLAY"); // nothing may start the capture library in this test
}

void TestShutterSound::lookupOrder_data()
{
    QTest::addColumn<QStringList>("installed"); // extensions present in the installed place
    QTest::addColumn<QStringList>("dev");       // extensions present in the source tree
    QTest::addColumn<QString>("expected");      // "installed.ext", "dev.ext" or empty

    QTest::newRow("wav before ogg") << QStringList{"ogg", "wav"} << QStringList{} << "installed.wav";
    QTest::newRow("ogg before mp3") << QStringList{"mp3", "ogg"} << QStringList{} << "installed.ogg";
    QTest::newRow("installed mp3 before source wav") << QStringList{"mp3"} << QStringList{"wav"} << "installed.mp3";
    QTest::newRow("source tree when nothing installed") << QStringList{} << QStringList{"mp3", "ogg"} << "dev.ogg";
    QTest::newRow("nothing anywhere") << QStringList{} << QStringList{} << QString();
}

void TestShutterSound::lookupOrder()
{
    QFETCH(QStringList, installed);
    QFETCH(QStringList, dev);
    QFETCH(QString, expected);
    QTemporaryDir root;
    const QString exeDir = root.filePath(QStringLiteral("exe"));
    const QString workDir = root.filePath(QStringLiteral("work"));
    const QString installedBase = exeDir + QStringLiteral("/data/quorvel_assets/assets/sounds/camera_shutter.");
    const QString devBase = workDir + QStringLiteral("/assets/sounds/camera_shutter.");
    QVERIFY(QDir().mkpath(QFileInfo(installedBase).path()));
    QVERIFY(QDir().mkpath(QFileInfo(devBase).path()));
    for (const QString &ext : installed)
        QVERIFY(QFile(installedBase + ext).open(QIODevice::WriteOnly));
    for (const QString &ext : dev)
        QVERIFY(QFile(devBase + ext).open(QIODevice::WriteOnly));

    const std::optional<ShutterSoundFile> found = PixvaneService::findShutterSound(exeDir, workDir);
    if (expected.isEmpty()) {
        QVERIFY(!found);
        return;
    }
    QVERIFY(found);
    const bool wantInstalled = expected.startsWith(QLatin1String("installed"));
    const QString ext = expected.section(QLatin1Char('.'), 1);
    QCOMPARE(found->installed, wantInstalled);
    QCOMPARE(found->path, (wantInstalled ? installedBase : devBase) + ext);
}

void TestShutterSound::installedSoundInBuildTree()
{
    // The build places our sound where the installed-layout lookup finds it, and it is a real WAV.
    QFile file(installedSound());
    QVERIFY2(file.open(QIODevice::ReadOnly), qPrintable(installedSound()));
    const QByteArray head = file.read(12);
    QVERIFY(head.startsWith("RIFF") && head.mid(8, 4) == "WAVE");
    const std::optional<ShutterSoundFile> found =
        PixvaneService::findShutterSound(QCoreApplication::applicationDirPath(), QDir::currentPath());
    QVERIFY(found && found->installed);
    QCOMPARE(found->path, installedSound());
}

void TestShutterSound::unstartedLibraryGoesToSystemCommand_data()
{
    QTest::addColumn<int>("playerStatus");
    QTest::newRow("player succeeds") << 0;
    QTest::newRow("player fails: status not looked at") << 3;
}

void TestShutterSound::unstartedLibraryGoesToSystemCommand()
{
    QFETCH(int, playerStatus);
    FakePlayer player(playerStatus);
    QVERIFY(player.isValid());
    LogCapture log;
    QCoro::waitFor(PixvaneService::instance().playShutterSound());
    // The fallback waits for the player, so its record is complete when the call returns.
    QCOMPARE(player.calls(), QStringList{installedSound()});
    QCOMPARE(log.lines(), QStringList({QStringLiteral("playShutterSound() called"),
                                       QStringLiteral("Found camera sound: ") + installedSound(),
                                       QStringLiteral("Failed to play sound via native FFI, trying system command..."),
                                       QStringLiteral("Fallback: trying system audio command")}));
}

void TestShutterSound::missingPlayerIsLogged()
{
    QTemporaryDir emptyPath;
    const QByteArray oldPath = qgetenv("PATH");
    qputenv("PATH", QFile::encodeName(emptyPath.path()));
    LogCapture log;
    QCoro::waitFor(PixvaneService::playWithSystemCommand(installedSound()));
    qputenv("PATH", oldPath);
    QCOMPARE(log.lines().size(), 2);
    QCOMPARE(log.lines().at(0), QStringLiteral("Fallback: trying system audio command"));
    QVERIFY2(log.lines().at(1).startsWith(QLatin1String("System command audio failed: ")), qPrintable(log.lines().at(1)));
}

QTEST_MAIN(TestShutterSound)
#include "tst_shutter_sound.moc"
