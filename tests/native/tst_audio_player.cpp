/*
 * Tests audio_play_wav and audio_play_async from the shared PixvaneLib against fake player scripts
 * in a temporary directory that is replaced before every test row. init puts that directory's bin
 * first on PATH, followed only by a directory that is never created, and cleanup restores PATH.
 * Each fake appends its name, argument count and arguments to the calls file, which calls() parses
 * back into lists. The tests compare the library's printed lines, caught with StdoutCapture, with
 * the runs recorded there. The case that needs an address-space limit runs pixvane_probe as a
 * child process.
 */
#include "pixvane_lib.h"
#include "stdout_capture.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

// The audio player with fake aplay / paplay / pw-play programs first (and alone) on PATH.
// Each fake records its name and argument vector, NUL-separated, then exits with a set status.
class TestAudioPlayer : public QObject
{
    Q_OBJECT
private:
    PixvaneLib *m_lib = nullptr;
    // Replacing it in init deletes the previous directory, together with its scripts and calls
    // file.
    std::unique_ptr<QTemporaryDir> m_dir;
    // PATH from before the first test, restored by cleanup.
    QByteArray m_savedPath;
    // Absolute path of the real touch, found while PATH is still the real one.
    QString m_touch;

    QString file(const QString &name) const { return m_dir->filePath(name); }

    // exitCode < 0: the player is missing. waitForRelease: the player runs until the test
    // creates the file "release" (at most 10 s).
    void installPlayer(const QString &name, int exitCode, bool waitForRelease = false)
    {
        // Removing the file first lets a row replace a fake; with exitCode < 0 it also leaves the
        // name absent from PATH.
        const QString path = file(QStringLiteral("bin/") + name);
        QFile::remove(path);
        if (exitCode < 0)
            return;
        // printf repeats its format for each argument, so the name, $# and each argument are
        // appended NUL-terminated. Because "$@" keeps arguments intact, the file shows exactly
        // what the library passed.
        QString script = QStringLiteral("#!/bin/sh\n"
                                        "printf '%s\\0' '%1' \"$#\" \"$@\" >> '%2'\n")
                             .arg(name, file(QStringLiteral("calls")));
        // Marks 'started', polls for 'release' every 0.05 s up to 200 times (about 10 s), then
        // marks 'finished'. sleep is given by absolute path because the narrowed PATH holds only
        // the fakes.
        if (waitForRelease)
            script += QStringLiteral(": > '%1'\ni=0\nwhile [ ! -e '%2' ] && [ $i -lt 200 ]; do %4 0.05; i=$((i+1)); done\n"
                                     ": > '%3'\n")
                          .arg(file(QStringLiteral("started")), file(QStringLiteral("release")),
                               file(QStringLiteral("finished")), QStandardPaths::findExecutable(QStringLiteral("sleep")));
        script += QStringLiteral("exit %1\n").arg(exitCode);
        QFile out(path);
        QVERIFY(out.open(QIODevice::WriteOnly));
        out.write(script.toUtf8());
        out.close();
        // Owner execute permission lets the library run the script.
        QVERIFY(out.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    }

    // Each call: {program, argument...}.
    QList<QStringList> calls() const
    {
        QFile in(file(QStringLiteral("calls")));
        QList<QStringList> result;
        if (!in.open(QIODevice::ReadOnly))
            return result;
        // Records are name, count, then count arguments. The final NUL leaves one empty field,
        // dropped here: one aplay call with path p gives [aplay, 1, p, ""], then [aplay, 1, p].
        QList<QByteArray> fields = in.readAll().split('\0');
        fields.removeLast();
        // Reads while a name and a count remain; in the example above, i goes from 0 to 3 and the
        // loop stops.
        for (qsizetype i = 0; i + 1 < fields.size();) {
            QStringList call{QString::fromUtf8(fields[i])};
            const int argc = fields[i + 1].toInt();
            for (int a = 0; a < argc; ++a)
                call << QString::fromUtf8(fields[i + 2 + a]);
            result << call;
            i += 2 + argc;
        }
        return result;
    }

private slots:
    void initTestCase()
    {
        m_lib = &PixvaneLib::get();
        // Stops the whole run when the library could not be opened, and shows loadError.
        QVERIFY2(m_lib->loaded(), qPrintable(m_lib->loadError));
        m_savedPath = qgetenv("PATH");
        m_touch = QStandardPaths::findExecutable(QStringLiteral("touch"));
        QVERIFY(!m_touch.isEmpty());
    }

    void init()
    {
        m_dir = std::make_unique<QTemporaryDir>();
        QVERIFY(QDir(m_dir->path()).mkpath(QStringLiteral("bin")));
        // A shell, were one involved, would find touch here and leave a marker file.
        QVERIFY(QFile::link(m_touch, file(QStringLiteral("bin/touch"))));
        // The fakes alone: no real player can answer instead of them.
        qputenv("PATH", (file(QStringLiteral("bin")) + QStringLiteral(":") + file(QStringLiteral("nowhere"))).toLocal8Bit());
    }

    void cleanup()
    {
        qputenv("PATH", m_savedPath);
        // Moves the working directory out of the temporary directory before the next init deletes
        // it.
        QDir::setCurrent(QDir::tempPath());
    }

    void pathArrivesAsOneUnchangedArgument_data()
    {
        QTest::addColumn<QString>("name");
        QTest::newRow("spaces") << QStringLiteral("my shutter sound.wav");
        QTest::newRow("quotes") << QStringLiteral("it's \"loud\".wav");
        QTest::newRow("semicolon") << QStringLiteral("a.wav; touch MARKER");
        QTest::newRow("dollar") << QStringLiteral("$(touch MARKER) $HOME `touch MARKER`.wav");
        QTest::newRow("everything") << QStringLiteral(" lead 'q' \"d\" ; $PATH & | > < * ? ~ .wav");
    }

    void pathArrivesAsOneUnchangedArgument()
    {
        QFETCH(QString, name);
        installPlayer(QStringLiteral("aplay"), 0);
        installPlayer(QStringLiteral("paplay"), 0);
        installPlayer(QStringLiteral("pw-play"), 0);
        const QString marker = file(QStringLiteral("MARKER"));
        // With MARKER replaced by an absolute path, any shell that ran the embedded touch would
        // create a file the test can see.
        const QString path = file(name).replace(QStringLiteral("MARKER"), marker);
        StdoutCapture out;
        // With this as the current directory, a relative touch target would also land here.
        QDir::setCurrent(m_dir->path());
        const int rc = m_lib->playWav(path.toUtf8().constData());
        const QStringList lines = out.lines();
        QCOMPARE(rc, 0);
        // Only aplay runs, with one argument that equals the path byte for byte.
        QCOMPARE(calls(), (QList<QStringList>{{QStringLiteral("aplay"), path}}));
        QVERIFY(!QFile::exists(marker));
        QVERIFY(!QFile::exists(m_dir->filePath(QStringLiteral("MARKER"))));
        QCOMPARE(lines, (QStringList{QStringLiteral("audio_play_wav: attempting to play ") + path,
                                     QStringLiteral("Trying: aplay ") + path, QStringLiteral("aplay result: 0")}));
    }

    void playersInOrderUntilOneSucceeds_data()
    {
        QTest::addColumn<QList<int>>("exitCodes"); // aplay, paplay, pw-play; -1 = missing
        QTest::addColumn<QStringList>("ran");
        QTest::addColumn<int>("result");
        QTest::newRow("aplay succeeds") << QList<int>{0, 0, 0} << QStringList{QStringLiteral("aplay")} << 0;
        QTest::newRow("aplay missing") << QList<int>{-1, 0, 0} << QStringList{QStringLiteral("paplay")} << 0;
        QTest::newRow("aplay fails") << QList<int>{3, 0, 0}
                                     << QStringList{QStringLiteral("aplay"), QStringLiteral("paplay")} << 0;
        QTest::newRow("only pw-play works") << QList<int>{1, 2, 0}
                                            << QStringList{QStringLiteral("aplay"), QStringLiteral("paplay"),
                                                           QStringLiteral("pw-play")}
                                            << 0;
        QTest::newRow("all fail") << QList<int>{1, 1, 1}
                                  << QStringList{QStringLiteral("aplay"), QStringLiteral("paplay"), QStringLiteral("pw-play")}
                                  << -1;
        QTest::newRow("none installed") << QList<int>{-1, -1, -1} << QStringList{} << -1;
    }

    void playersInOrderUntilOneSucceeds()
    {
        QFETCH(QList<int>, exitCodes);
        QFETCH(QStringList, ran);
        QFETCH(int, result);
        const QStringList players{QStringLiteral("aplay"), QStringLiteral("paplay"), QStringLiteral("pw-play")};
        for (int i = 0; i < 3; ++i)
            installPlayer(players[i], exitCodes[i]);
        const QString path = file(QStringLiteral("shutter.wav"));
        StdoutCapture out;
        const int rc = m_lib->playWav(path.toUtf8().constData());
        const QStringList lines = out.lines();
        QCOMPARE(rc, result);
        QStringList ranNames;
        for (const QStringList &call : calls()) {
            ranNames << call.first();
            // Every player that ran received the path as its only argument.
            QCOMPARE(call.mid(1), QStringList{path});
        }
        QCOMPARE(ranNames, ran);

        // The printed lines: each tried player's "Trying: " line and result with its wait status.
        QStringList expected{QStringLiteral("audio_play_wav: attempting to play ") + path};
        // Walks the players in order up to the first exit code 0. For a failing or missing player,
        // the result line is taken from the actual output at the matching position, because it
        // prints a wait status, not the exit code.
        for (int i = 0; i < 3; ++i) {
            expected << QStringLiteral("Trying: %1 %2").arg(players[i], path);
            const int code = exitCodes[i];
            if (code == 0) {
                expected << QStringLiteral("%1 result: 0").arg(players[i]);
                break;
            }
            // value() gives an empty string past the end, which fails the startsWith check instead
            // of crashing.
            const QString resultLine = lines.value(expected.size());
            QVERIFY2(resultLine.startsWith(players[i] + QStringLiteral(" result: ")), qPrintable(resultLine));
            // Section 2 is the third space-separated field: in "aplay result: 768" it is 768.
            const int status = resultLine.section(QLatin1Char(' '), 2).toInt();
            QVERIFY(status != 0);
            // An exit code of 3 shows as 3 << 8 = 768. A missing player (-1) only has to report a
            // nonzero status.
            if (code > 0)
                QCOMPARE(status, code << 8); // exited with that code
            expected << resultLine;
        }
        // The summary line follows the last result only when every player failed.
        if (result != 0)
            expected << QStringLiteral("All audio players failed");
        QCOMPARE(lines, expected);
    }

    void asyncReturnsBeforeThePlayerEnds()
    {
        // aplay is tried first, so a waiting aplay alone keeps the asynchronous playback running.
        installPlayer(QStringLiteral("aplay"), 0, true);
        // The semicolon checks that the asynchronous path also reaches the player as one argument.
        const QString path = file(QStringLiteral("shutter; sound.wav"));
        StdoutCapture out;
        QByteArray callerCopy = path.toUtf8();
        const int rc = m_lib->playAsync(callerCopy.constData());
        // Checked right after playAsync returns: the fake cannot have finished yet, because
        // 'release' does not exist yet.
        const bool finishedEarly = QFile::exists(file(QStringLiteral("finished")));
        // The caller may reuse its text at once: the thread plays its own copy.
        callerCopy.fill('X');
        callerCopy.clear();
        QFile release(file(QStringLiteral("release")));
        const bool released = release.open(QIODevice::WriteOnly);
        release.close();
        // Allows 15 s, more than the fake's own limit of about 10 s.
        const bool ended = out.waitForLine(QStringLiteral("Audio thread finished"), 15000);
        const QStringList lines = out.lines();
        QCOMPARE(rc, 0);
        QVERIFY(!finishedEarly);
        QVERIFY(released);
        QVERIFY2(ended, qPrintable(lines.join(QLatin1Char('\n'))));
        QCOMPARE(calls(), (QList<QStringList>{{QStringLiteral("aplay"), path}}));
        QCOMPARE(lines.value(0), QStringLiteral("audio_play_async: launching thread for ") + path);
        QVERIFY(lines.contains(QStringLiteral("audio_play_async: thread detached")));
        const qsizetype started = lines.indexOf(QStringLiteral("Audio thread started"));
        // The thread's start line must come after the launch line at index 0.
        QVERIFY(started > 0);
        // From the attempt line to the end, the output must be exactly these lines, so 'Audio
        // thread finished' appears only after aplay's result.
        QCOMPARE(lines.mid(lines.indexOf(QStringLiteral("audio_play_wav: attempting to play ") + path)),
                 (QStringList{QStringLiteral("audio_play_wav: attempting to play ") + path,
                              QStringLiteral("Trying: aplay ") + path, QStringLiteral("aplay result: 0"),
                              QStringLiteral("Audio thread finished")}));
    }

    void nullPaths()
    {
        installPlayer(QStringLiteral("aplay"), 0);
        // One entry per thread of this process; '.' and '..' are counted in both readings alike.
        const int threadsBefore = QDir(QStringLiteral("/proc/self/task")).count();
        StdoutCapture out;
        // A null filename makes both functions return -1 and print one line each, and no player
        // runs.
        QCOMPARE(m_lib->playWav(nullptr), -1);
        QCOMPARE(m_lib->playAsync(nullptr), -1);
        QCOMPARE(out.lines(), (QStringList{QStringLiteral("audio_play_wav: filename is null"),
                                           QStringLiteral("audio_play_async: filename is null")}));
        // A detached thread of an earlier test may still be ending, so the count may only drop.
        QVERIFY(QDir(QStringLiteral("/proc/self/task")).count() <= threadsBefore);
        QVERIFY(calls().isEmpty());
    }

    void noThreadAvailable()
    {
        // In a process of its own whose address space has no room for a thread stack.
        installPlayer(QStringLiteral("aplay"), 0);
        // The child inherits the narrowed PATH, so it finds the same fake aplay.
        QProcess probe;
        probe.start(QString::fromLocal8Bit(qgetenv("QUORVEL_BUILD_DIR")) + QStringLiteral("/bin/pixvane_probe"),
                    {PixvaneLib::libraryPath(), QStringLiteral("async-no-threads"), file(QStringLiteral("a.wav"))});
        QVERIFY(probe.waitForFinished(20000));
        const QString output = QString::fromLocal8Bit(probe.readAllStandardOutput());
        QCOMPARE(probe.exitCode(), 0);
        const QStringList lines = output.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        // Index 0 is the probe's own 'limiting address space' line, so the library's lines start
        // at index 1.
        QCOMPARE(lines.value(1), QStringLiteral("audio_play_async: launching thread for ") + file(QStringLiteral("a.wav")));
        // Only the start of the line is fixed, so any reason printed after it is accepted.
        QVERIFY2(lines.value(2).startsWith(QStringLiteral("audio_play_async: thread could not be started")), qPrintable(output));
        QCOMPARE(lines.value(3), QStringLiteral("probe: audio_play_async returned -1"));
        // Exactly four lines: no thread ran, so audio_play_wav printed nothing.
        QCOMPARE(lines.size(), 4);
        QVERIFY(calls().isEmpty());
    }
};

// Creates only a QCoreApplication, because no test needs a GUI.
QTEST_GUILESS_MAIN(TestAudioPlayer)
#include "tst_audio_player.moc"
