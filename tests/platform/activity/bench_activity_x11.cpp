#include "x_desk.h"
#include "x_server.h"

#include "platform/activity/x11_activity_backend.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QProcess>
#include <QTest>
#include <QThread>
#include <QTimer>

#include <sys/resource.h>

namespace {

double cpuSeconds()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec)
        + double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// Times this process went to sleep waiting (each a wake-up when input arrives).
qint64 voluntarySwitches()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_nvcsw;
}

qint64 residentKiB()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n'))
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toLongLong();
    return -1;
}

QByteArray loadAverage()
{
    QFile file(QStringLiteral("/proc/loadavg"));
    return file.open(QIODevice::ReadOnly) ? file.readAll().split(' ').mid(0, 3).join(' ') : QByteArray("?");
}

} // namespace

// Cost of counting system-wide input on X11: the host's CPU time while another process sends
// pointer motion at a steady rate, and its resident memory before and after a long burst.
class BenchActivityX11 : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<XServer> m_server;
    std::unique_ptr<X11ActivityBackend> m_backend;

    struct Run
    {
        double cpuShare;
        double wakeupsPerSecond;
        qint64 events;
        qint64 movement;
    };

    Run flood(int rate, int seconds)
    {
        QProcess injector;
        injector.setProgram(QCoreApplication::applicationDirPath() + QStringLiteral("/activity_input_flood"));
        injector.setArguments({m_server->display(), QString::number(rate), QString::number(seconds)});
        const qint64 movementBefore = m_backend->counts().movement;
        const double cpuBefore = cpuSeconds();
        const qint64 switchesBefore = voluntarySwitches();
        QElapsedTimer wall;
        wall.start();
        // A plain event loop, as the program runs: the host wakes when the X server writes.
        QEventLoop loop;
        QObject::connect(&injector, &QProcess::finished, &loop, [&loop] {
            QTimer::singleShot(200, &loop, &QEventLoop::quit); // the last events
        });
        QObject::connect(&injector, &QProcess::errorOccurred, &loop, &QEventLoop::quit);
        injector.start();
        loop.exec();
        const double cpu = cpuSeconds() - cpuBefore;
        const double elapsed = double(wall.elapsed()) / 1000.0;
        return {cpu / elapsed, double(voluntarySwitches() - switchesBefore) / elapsed,
                injector.readAllStandardOutput().trimmed().toLongLong(),
                m_backend->counts().movement - movementBefore};
    }

private slots:
    void initTestCase()
    {
        QString error;
        m_server = XServer::startDummy(&error);
        QVERIFY2(m_server, qPrintable(error));
        XDesk(m_server->display()).moveTo(500, 500);
        m_backend = std::make_unique<X11ActivityBackend>(m_server->display().toLocal8Bit());
        QVERIFY2(m_backend->start(&error), qPrintable(error));
    }

    void cleanupTestCase()
    {
        m_backend.reset();
        m_server.reset();
    }

    void cpuAtTenThousandMotionsPerSecond()
    {
        const Run run = flood(10000, 10);
        qInfo("%lld motion events in 10 s: host CPU %.2f %% of one core (goal: under 2 %%), %.0f wake-ups/s, "
              "%lld px counted (%d cores, load average %s)",
              run.events, run.cpuShare * 100.0, run.wakeupsPerSecond, run.movement, QThread::idealThreadCount(),
              loadAverage().constData());
        QCOMPARE(run.events, 100000);
        QVERIFY(run.movement > 0);
        QVERIFY2(run.cpuShare < 0.02, qPrintable(QString::number(run.cpuShare * 100.0)));
    }

    void residentMemoryStaysFlat()
    {
        flood(20000, 3); // warm up: buffers reach their working size
        const qint64 before = residentKiB();
        const Run run = flood(20000, 60);
        const qint64 after = residentKiB();
        qInfo("%lld motion events in 60 s: resident %lld KiB before, %lld KiB after (%+lld KiB)", run.events,
              before, after, after - before);
        QVERIFY2(after - before < 512, qPrintable(QString::number(after - before)));
    }
};

QTEST_GUILESS_MAIN(BenchActivityX11)
#include "bench_activity_x11.moc"
