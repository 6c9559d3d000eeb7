#include <QtTest>

#include "http_test_server.h" // awaitTask
#include "log_capture.h"
#include "utils/startup_manager.h"

#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <sys/stat.h>

// The start-with-system entry against a private HOME and XDG_CONFIG_HOME.
class TestStartupManager : public QObject
{
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> m_home;

    QString configHome() const { return m_home->path() + QStringLiteral("/config"); }
    QString entry() const { return configHome() + QStringLiteral("/autostart/quorvel.desktop"); }

    static bool setStart(bool enabled) { return awaitTask(StartupManager::setStartWithSystem(enabled)).value_or(false); }
    static bool enabled() { return awaitTask(StartupManager::isStartupEnabled()).value_or(false); }

    static QByteArray readAll(const QString &path)
    {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

private slots:
    void init()
    {
        m_home = std::make_unique<QTemporaryDir>();
        qputenv("HOME", m_home->path().toUtf8());
        qputenv("XDG_CONFIG_HOME", configHome().toUtf8());
    }
    void cleanup()
    {
        QFile::setPermissions(configHome(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        m_home.reset();
    }

    void writesAndRemovesTheEntry()
    {
        LogCapture log;
        QVERIFY(!enabled());
        QVERIFY(setStart(true)); // creates the missing directories
        QVERIFY(enabled());
        QVERIFY(log.contains(QStringLiteral("Created autostart entry at: ") + entry()));

        const QString executable = QFileInfo(QCoreApplication::applicationFilePath()).canonicalFilePath();
        const QByteArray first = readAll(entry());
        QCOMPARE(first, StartupManager::desktopEntry(executable).toUtf8());
        QVERIFY(first.endsWith('\n'));
        QVERIFY(first.contains("\nExec=" + executable.toUtf8() + '\n'));

        QVERIFY(setStart(true)); // twice: one file, same content
        QCOMPARE(readAll(entry()), first);
        QCOMPARE(QDir(configHome() + QStringLiteral("/autostart")).entryList(QDir::Files).size(), 1);

        QVERIFY(setStart(false));
        QVERIFY(!enabled());
        QVERIFY(log.contains(QStringLiteral("Removed autostart entry")));
        QVERIFY(setStart(false)); // nothing to remove is still success
    }

    void anyFileAtThePathCountsAsOn()
    {
        QVERIFY(QDir().mkpath(configHome() + QStringLiteral("/autostart")));
        QFile file(entry());
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("not a desktop entry");
        file.close();
        QVERIFY(enabled());
    }

    void homeFallbackAndNoHome()
    {
        qunsetenv("XDG_CONFIG_HOME");
        QVERIFY(setStart(true));
        QVERIFY(QFile::exists(m_home->path() + QStringLiteral("/.config/autostart/quorvel.desktop")));

        qputenv("HOME", "");
        QVERIFY(!setStart(true));
        QVERIFY(!enabled());
        qunsetenv("HOME");
        QVERIFY(!setStart(false));
        QVERIFY(!enabled());
    }

    void unwritableDirectoryAnswersFalse()
    {
        if (geteuid() == 0)
            QSKIP("root writes into read-only directories");
        QVERIFY(QDir().mkpath(configHome()));
        QVERIFY(QFile::setPermissions(configHome(), QFile::ReadOwner | QFile::ExeOwner));
        LogCapture log;
        QVERIFY(!setStart(true));
        QVERIFY(log.anyContains(QStringLiteral("Error setting Linux startup: ")));
        QVERIFY(!enabled());
    }

    void blockedAutostartDirectoryAnswersFalse()
    {
        // An autostart directory the program may not write into, whoever runs the test: a
        // regular file where the directory should be.
        QVERIFY(QDir().mkpath(configHome()));
        QFile blocker(configHome() + QStringLiteral("/autostart"));
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocker.close();
        LogCapture log;
        QVERIFY(!setStart(true));
        QVERIFY(log.anyContains(QStringLiteral("Error setting Linux startup: ")));
    }

    void execValue_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("expected");
        QTest::newRow("plain") << "/usr/bin/quorvel" << "/usr/bin/quorvel";
        QTest::newRow("space") << "/opt/time tracker/quorvel" << "\"/opt/time tracker/quorvel\"";
        QTest::newRow("double quote") << "/opt/a\"b/quorvel" << "\"/opt/a\\\\\"b/quorvel\"";
        QTest::newRow("dollar") << "/opt/$x/quorvel" << "\"/opt/\\\\$x/quorvel\"";
        QTest::newRow("backslash") << "/opt/a\\b/quorvel" << "\"/opt/a\\\\\\\\b/quorvel\"";
        QTest::newRow("backtick") << "/opt/a`b/quorvel" << "\"/opt/a\\\\`b/quorvel\"";
        QTest::newRow("single quote") << "/opt/it's/quorvel" << "\"/opt/it's/quorvel\"";
        QTest::newRow("percent") << "/opt/100%/quorvel" << "/opt/100%%/quorvel";
        QTest::newRow("unicode") << QString::fromUtf8("/opt/z\xC3\xA9ro/quorvel") << QString::fromUtf8("/opt/z\xC3\xA9ro/quorvel");
    }
    void execValue()
    {
        QFETCH(QString, path);
        QFETCH(QString, expected);
        QCOMPARE(StartupManager::execValue(path), expected);
    }

    // The entry passes the desktop-entry validator, and a launcher that follows the rules starts
    // exactly the program at an awkward path.
    void entryValidatesAndStartsTheRightProgram()
    {
        const QString validator = QStandardPaths::findExecutable(QStringLiteral("desktop-file-validate"));
        const QString gio = QStandardPaths::findExecutable(QStringLiteral("gio"));
        if (validator.isEmpty() || gio.isEmpty())
            QFAIL("desktop-file-validate and gio are needed (scripts/deps.txt)");

        const QString dir = m_home->path() + QStringLiteral("/time tracker/it's \"q\" $HOME `x` \\n");
        QVERIFY(QDir().mkpath(dir));
        const QString program = dir + QStringLiteral("/quorvel");
        const QString marker = m_home->path() + QStringLiteral("/started");
        QFile script(program);
        QVERIFY(script.open(QIODevice::WriteOnly));
        script.write("#!/bin/sh\nprintf '%s' \"$0\" > \"$QUORVEL_MARKER\"\n");
        script.close();
        QVERIFY(script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));

        const QString entryFile = m_home->path() + QStringLiteral("/quorvel.desktop");
        QFile out(entryFile);
        QVERIFY(out.open(QIODevice::WriteOnly));
        out.write(StartupManager::desktopEntry(program).toUtf8());
        out.close();

        QProcess validate;
        validate.start(validator, {entryFile});
        QVERIFY(validate.waitForFinished(10000));
        QVERIFY2(validate.exitCode() == 0, validate.readAllStandardOutput() + validate.readAllStandardError());

        QProcess launch;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QUORVEL_MARKER"), marker);
        launch.setProcessEnvironment(env);
        launch.start(gio, {QStringLiteral("launch"), entryFile});
        QVERIFY(launch.waitForFinished(10000));
        QVERIFY2(launch.exitCode() == 0, launch.readAllStandardError());
        QTRY_COMPARE(QString::fromUtf8(readAll(marker)), program);
    }
};

QTEST_GUILESS_MAIN(TestStartupManager)
#include "tst_startup_manager.moc"
