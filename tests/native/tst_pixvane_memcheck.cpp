/*
 * Runs pixvane_probe in its cycles mode as a child process against an Xvfb screen, with the
 * pointer placed on it first. One case uses the sanitizer build through runAsanProbeCycles and
 * requires a clean exit with no sanitizer report. The other runs the probe twice under valgrind,
 * for 2 and for 1000 cycles, parses each stderr report into a Run and requires zero errors and
 * equal still-reachable bytes for both runs.
 */
#include "asan_probe.h"
#include "pixvane_lib.h"
#include "x_server.h"

#include <QProcess>
#include <QRegularExpression>
#include <QtTest>

// 1,000 init / capture / free / cleanup cycles on a small Xvfb screen, under valgrind memcheck
// and with an AddressSanitizer + LeakSanitizer build of the library: no invalid access, nothing
// lost, and nothing that piles up from cycle to cycle.
class TestPixvaneMemcheck : public QObject
{
    Q_OBJECT
private:
    // exitCode and stillReachable stay -1 on a timeout or when the report has no summary to parse.
    struct Run
    {
        int exitCode = -1;
        QString report;
        qint64 stillReachable = -1;
    };

    static Run memcheck(const XServer &server, int cycles)
    {
        QProcess valgrind;
        QProcessEnvironment env = server.environment();
        valgrind.setProcessEnvironment(env);
        valgrind.setStandardOutputFile(QProcess::nullDevice()); // the library's progress lines
        // --error-exitcode=99 turns any memory error or leak of the listed kinds into a non-zero
        // exit. Still-reachable blocks are not among those kinds, so they are measured separately.
        valgrind.start(QStringLiteral("valgrind"),
                       {QStringLiteral("--error-exitcode=99"), QStringLiteral("--leak-check=full"),
                        QStringLiteral("--errors-for-leak-kinds=definite,indirect,possible"),
                        QStringLiteral("--show-leak-kinds=definite,indirect,possible"),
                        QString::fromLocal8Bit(qgetenv("QUORVEL_BUILD_DIR")) + QStringLiteral("/bin/pixvane_probe"),
                        PixvaneLib::libraryPath(), QStringLiteral("cycles"), QString::number(cycles)});
        Run run;
        // The limit is 600000 ms, ten minutes. On a timeout the default Run is returned, which
        // fails the exit-code check.
        if (!valgrind.waitForFinished(600000))
            return run;
        run.exitCode = valgrind.exitCode();
        run.report = QString::fromLocal8Bit(valgrind.readAllStandardError());
        const QRegularExpressionMatch m =
            QRegularExpression(QStringLiteral("still reachable: ([0-9,]+) bytes")).match(run.report);
        if (m.hasMatch())
            run.stillReachable = m.captured(1).remove(QLatin1Char(',')).toLongLong();
        else if (run.report.contains(QLatin1String("All heap blocks were freed")))
            run.stillReachable = 0;
        return run;
    }

private slots:
    void thousandCyclesUnderAddressSanitizer()
    {
        QString error;
        auto server = XServer::startXvfb(640, 48, 24, true, &error);
        QVERIFY2(server, qPrintable(error));
        QVERIFY(server->movePointer(50, 20));
        const AsanProbeRun run = runAsanProbeCycles(server->environment(), 1000);
        QVERIFY(run.finished);
        QVERIFY2(run.exitedCleanly, qPrintable(run.report));
        QVERIFY2(!run.report.contains(QLatin1String("Sanitizer")), qPrintable(run.report));
    }

    void thousandCyclesUnderValgrind()
    {
        QString error;
        auto server = XServer::startXvfb(640, 48, 24, true, &error); // two strips per capture
        QVERIFY2(server, qPrintable(error));
        QVERIFY(server->movePointer(50, 20));
        const Run few = memcheck(*server, 2);
        QVERIFY2(few.exitCode == 0, qPrintable(few.report));
        const Run many = memcheck(*server, 1000);
        QVERIFY2(many.exitCode == 0, qPrintable(many.report));
        QVERIFY(many.report.contains(QLatin1String("ERROR SUMMARY: 0 errors")));
        // What stays allocated at exit (Xlib's and the runtime's own tables) does not grow.
        QVERIFY(few.stillReachable >= 0);
        // Equal bytes after 2 and after 1000 cycles show that nothing accumulates per cycle.
        QCOMPARE(many.stillReachable, few.stillReachable);
    }
};

QTEST_GUILESS_MAIN(TestPixvaneMemcheck)
#include "tst_pixvane_memcheck.moc"
