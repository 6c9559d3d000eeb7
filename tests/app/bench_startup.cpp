// Start-up to the first frame: the real `quorvel` binary started on an X desktop (window manager,
// notification daemon, session bus) with no stored server, as on a first run; the time from
// starting the process to its window being mapped and to its first drawn frame (the splash), seen
// from the X server through damage reports. Each renderer runs once to warm the file cache, then
// several times; the median and the best are reported.
// Goal: the first frame within 300 ms. Run on demand: ctest -L bench -R bench_startup -V
// (QUORVEL_BENCH_RUNS sets the number of runs; QUORVEL_BENCH_PROGRAM measures another build).
#include "desktop_session.h"
#include "first_frame_watch.h"
#include "program_run.h"

#include <QDir>
#include <QTest>

#include <algorithm>

class BenchStartup : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<DesktopSession> m_desktop;

private slots:
    void initTestCase()
    {
        QString error;
        m_desktop = DesktopSession::start({QRect(0, 0, 1920, 1080)}, &error);
        QVERIFY2(m_desktop, qPrintable(error));
    }

    void firstFrame_data()
    {
        QTest::addColumn<QString>("variable");
        QTest::addColumn<QString>("value");
        QTest::newRow("software") << QStringLiteral("QT_QUICK_BACKEND") << QStringLiteral("software");
        QTest::newRow("opengl") << QStringLiteral("QSG_RHI_BACKEND") << QStringLiteral("opengl");
        // No renderer named: what the program chooses on this machine.
        QTest::newRow("chosen") << QString() << QString();
    }

    void firstFrame()
    {
        QFETCH(QString, variable);
        QFETCH(QString, value);
        QProcessEnvironment env;
        if (!variable.isEmpty())
            env.insert(variable, value);
        const int runs = qEnvironmentVariableIntValue("QUORVEL_BENCH_RUNS") > 0 ? qEnvironmentVariableIntValue("QUORVEL_BENCH_RUNS") : 7;
        QList<qint64> mapped, drawn;
        for (int run = 0; run <= runs; ++run) {
            // A first run: nothing stored.
            QDir(m_desktop->home() + QStringLiteral("/.config/quorvel")).removeRecursively();
            FirstFrameWatch watch(m_desktop->x().display());
            QVERIFY(watch.isValid());
            ProgramRun program(*m_desktop);
            QElapsedTimer started;
            started.start();
            QString error;
            QVERIFY2(program.start(env, &error), qPrintable(error));
            const FirstFrameWatch::Times times = watch.wait(program.pid(), started, 20000);
            QVERIFY2(times.drawnMs >= 0, qPrintable(program.output()));
            if (run > 0) { // the first run warms the file cache
                mapped << times.mappedMs;
                drawn << times.drawnMs;
            }
            program.stop();
        }
        std::sort(mapped.begin(), mapped.end());
        std::sort(drawn.begin(), drawn.end());
        qInfo().noquote() << QStringLiteral("RESULT renderer=%1 runs=%2 mapped_ms median=%3 best=%4 first_frame_ms median=%5 best=%6 worst=%7")
                                 .arg(QLatin1String(QTest::currentDataTag())).arg(runs)
                                 .arg(mapped.at(runs / 2)).arg(mapped.first())
                                 .arg(drawn.at(runs / 2)).arg(drawn.first()).arg(drawn.last());
    }
};

QTEST_GUILESS_MAIN(BenchStartup)

#include "bench_startup.moc"
