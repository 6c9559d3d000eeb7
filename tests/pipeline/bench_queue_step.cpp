// What one screenshot costs the program's event loop, measured from the loop itself: a 1 ms
// precise timer notes each turn of the loop while the queue takes a screenshot, encodes it,
// builds the upload body and sends it to a real quorvel-server on loopback. The figure is the
// longest time between two turns (one frame at 60 Hz is 16.7 ms), per capture mode and layout,
// on an Xorg dummy server showing a desktop-like picture. Then the memory a three-monitor step
// adds at its peak and the resident size over 1,000 steps.
#include "common/clock.h"
#include "desktop_image.h"
#include "organisation_seed.h"
#include "platform/preferences_store.h"
#include "process_memory.h"
#include "sample_upload.h"
#include "server_process.h"
#include "services/api_service.h"
#include "services/native_screenshot_ffi.h"
#include "services/screenshot_queue_service.h"
#include "x_root.h"
#include "x_server.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <QCoro/QCoroTask>

#include <dlfcn.h>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <utility>

using namespace std::chrono_literals;

namespace {

constexpr int kRounds = 7;
constexpr double kFrameMs = 16.0;

double median(QList<double> values)
{
    std::sort(values.begin(), values.end());
    return values.isEmpty() ? 0 : values.at(values.size() / 2);
}

double threadCpuMs()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
}

// The longest time the event loop went without a turn: a 1 ms precise timer on the loop notes
// when it runs; a loop blocked for 40 ms shows as a 40 ms gap between two of its turns. The loop
// thread's CPU time within that gap tells work on the loop (about the whole gap) from a thread
// that merely lost the processor to other programs (little of it).
class LoopGapMeter : public QObject
{
public:
    LoopGapMeter()
    {
        m_timer.setTimerType(Qt::PreciseTimer);
        m_timer.setInterval(1);
        connect(&m_timer, &QTimer::timeout, this, &LoopGapMeter::turn);
    }
    void start()
    {
        m_clock.start();
        m_last = 0;
        m_lastCpu = threadCpuMs();
        m_longest = 0;
        m_longestCpu = 0;
        m_timer.start();
    }
    void turn()
    {
        const qint64 now = m_clock.nsecsElapsed();
        const double cpu = threadCpuMs();
        if (now - m_last > m_longest) {
            m_longest = now - m_last;
            m_longestCpu = cpu - m_lastCpu;
        }
        m_last = now;
        m_lastCpu = cpu;
    }
    // Ends the measurement (the time since the last turn counts as a gap too).
    void stop()
    {
        turn();
        m_timer.stop();
    }
    double longestMs() const { return m_longest / 1e6; }
    double longestCpuMs() const { return m_longestCpu; } // the loop thread's CPU time in it

private:
    QTimer m_timer;
    QElapsedTimer m_clock;
    qint64 m_last = 0;
    double m_lastCpu = 0;
    qint64 m_longest = 0;
    double m_longestCpu = 0;
};

struct Step
{
    bool uploaded = false;
    double longestGapMs = 0;
    double longestGapCpuMs = 0; // the loop thread's CPU time within that gap
    double wallMs = 0;
    double loopCpuMs = 0; // CPU time of the loop's own thread during the step
};

QList<QRect> threeMonitors()
{
    return {QRect(0, 0, 2560, 1440), QRect(2560, 0, 1920, 1080), QRect(4480, 0, 1920, 1080)};
}

} // namespace

class BenchQueueStep : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void memory();
    void queueStep_data();
    void queueStep();

private:
    bool useLayout(const QList<QRect> &layout);
    ScreenshotUpload uploadData(qint64 captured) const;
    // Queues one request and runs the event loop until the queue has uploaded it.
    // The meter's 1 ms wake-ups cost the loop's thread CPU time of their own: off where only
    // memory is measured.
    Step runStep(const QString &mode, const ScreenshotUpload &upload, bool metered = true, bool isFirst = false);
    Step runStep(const QString &mode, qint64 captured, bool metered = true)
    {
        return runStep(mode, uploadData(captured), metered);
    }
    // The longest gap while the capture and its Base64 text are made on the loop itself.
    static double gapOfCaptureOnTheLoop(const QString &mode);

    QTemporaryDir home;
    std::unique_ptr<XServer> x;
    std::unique_ptr<ServerProcess> server;
    OrganisationSeed org;
    ScreenshotQueueService *queue = nullptr;
    qint64 timesheetId = 0;
    qint64 nextCapture = 0; // capture seconds, one minute apart: the server stores each upload
    qint64 takeCaptureSecond() { return std::exchange(nextCapture, nextCapture + 60); }
    QList<QRect> currentLayout;
};

void BenchQueueStep::initTestCase()
{
    QVERIFY(home.isValid());
    qputenv("HOME", QFile::encodeName(home.path()));
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(home.filePath(QStringLiteral("config"))));
    qputenv("XDG_DATA_HOME", QFile::encodeName(home.filePath(QStringLiteral("share"))));
    qunsetenv("WAYLAND_DISPLAY");
    qunsetenv("XDG_SESSION_TYPE");
    PreferencesStore::instance().reload();

    QString error;
    x = XServer::startDummy(&error);
    QVERIFY2(x, qPrintable(error));
    qputenv("DISPLAY", x->display().toLocal8Bit());

    server = std::make_unique<ServerProcess>(home.filePath(QStringLiteral("server-data")));
    QVERIFY2(org.create(*server, &error), qPrintable(error));
    QVERIFY2(server->start(&error), qPrintable(error));
    QCoro::waitFor(ApiService::saveUrl(server->baseUrl()));
    const ApiResult<ServerCheck> check = QCoro::waitFor(ApiService::checkUrl(server->baseUrl()));
    QVERIFY(check.isSuccess() && check.value().databaseName);
    QCoro::waitFor(ApiService::saveDatabaseName(*check.value().databaseName));
    const ApiResult<ApiDone> signIn = QCoro::waitFor(ApiService::authenticate(org.login, org.password));
    QVERIFY(signIn.isSuccess());

    Clock::useVirtualTime(QDateTime::currentDateTime());
    queue = ScreenshotQueueService::instance();
    connect(queue, &ScreenshotQueueService::timesheetCreated, this, [this](qint64 id, const ScreenshotUpload &) { timesheetId = id; });
    queue->initialize();

    // The session's first upload opens the timesheet every later step adds to. It is also the
    // program's first screenshot: the library is found, loaded and started on the loop.
    QVERIFY(useLayout({QRect(0, 0, 1920, 1080)}));
    nextCapture = QDateTime::currentSecsSinceEpoch() - 20 * 24 * 3600;
    ScreenshotUpload first = uploadData(takeCaptureSecond());
    first.timesheetId = 0;
    const Step step = runStep(QStringLiteral("all"), first, true, true);
    QVERIFY2(step.uploaded, "the first step did not upload");
    std::printf("BENCH queue step first of the run (library loaded and started) longest loop gap %6.1f ms (%5.1f ms "
                "loop CPU); step %7.1f ms wall, loop thread %6.1f ms CPU\n",
                step.longestGapMs, step.longestGapCpuMs, step.wallMs, step.loopCpuMs);
    std::fflush(stdout);
    QVERIFY2(timesheetId > 0, "the first upload opened no timesheet");
}

void BenchQueueStep::cleanupTestCase()
{
    if (server)
        server->stop();
}

// The layout, a desktop-like picture on it, and the library started again to read it.
bool BenchQueueStep::useLayout(const QList<QRect> &layout)
{
    if (layout == currentLayout)
        return true;
    QString error;
    if (!x->setLayout(layout, &error)) {
        qWarning("%s", qPrintable(error));
        return false;
    }
    QRect area;
    for (const QRect &m : layout)
        area |= m;
    if (!XRoot::paintImage(x->display(), makeDesktopImage(area.size())))
        return false;
    if (!x->movePointer(layout.first().x() + 100, layout.first().y() + 100))
        return false;
    NativeScreenshotFFI *ffi = NativeScreenshotFFI::instance();
    if (ffi && ffi->initialize()) { // started before: make it read the new layout
        void *lib = dlopen(QFile::encodeName(NativeScreenshotFFI::libraryPath()).constData(), RTLD_NOW | RTLD_NOLOAD);
        if (!lib)
            return false;
        reinterpret_cast<void (*)()>(dlsym(lib, "pixvane_cleanup"))();
        const bool ok = reinterpret_cast<int (*)()>(dlsym(lib, "pixvane_init"))() == 0;
        dlclose(lib);
        if (!ok)
            return false;
    }
    currentLayout = layout;
    return true;
}

ScreenshotUpload BenchQueueStep::uploadData(qint64 captured) const
{
    ScreenshotUpload u = sampleUpload(org.measureTaskId, timesheetId);
    u.totalSpentMins = 1;
    u.timeCaptured = captured;
    return u;
}

Step BenchQueueStep::runStep(const QString &mode, const ScreenshotUpload &upload, bool metered, bool isFirst)
{
    Step step;
    QCoro::waitFor(queue->queueScreenshot(upload, mode, false, isFirst));
    QEventLoop loop;
    connect(queue, &ScreenshotQueueService::uploadSucceeded, &loop, [&] {
        step.uploaded = true;
        loop.quit();
    });
    connect(queue, &ScreenshotQueueService::uploadFailed, &loop, &QEventLoop::quit);
    QTimer deadline;
    deadline.setSingleShot(true);
    connect(&deadline, &QTimer::timeout, &loop, &QEventLoop::quit);
    deadline.start(60000); // a capture that fails ends the step here

    LoopGapMeter meter;
    QElapsedTimer wall;
    double cpu = 0;
    // The queue's next one-second tick, fired from inside the running loop.
    QTimer::singleShot(0, &loop, [&] {
        if (metered)
            meter.start();
        wall.start();
        cpu = threadCpuMs();
        Clock::advance(1s);
    });
    loop.exec();
    meter.stop();
    step.longestGapMs = meter.longestMs();
    step.longestGapCpuMs = meter.longestCpuMs();
    step.wallMs = wall.nsecsElapsed() / 1e6;
    step.loopCpuMs = threadCpuMs() - cpu;
    return step;
}

double BenchQueueStep::gapOfCaptureOnTheLoop(const QString &mode)
{
    NativeScreenshotFFI *ffi = NativeScreenshotFFI::instance();
    QEventLoop loop;
    LoopGapMeter meter;
    meter.start();
    QTimer::singleShot(2, &loop, [&] {
        if (mode == QLatin1String("all")) {
            ffi->captureAllMonitorsAsBase64();
        } else if (mode == QLatin1String("active")) {
            ffi->captureMonitorAsBase64(ffi->getActiveMonitorIndex());
        } else {
            for (int i = 0; i < ffi->getMonitorCount(); ++i)
                ffi->captureMonitorAsBase64(i);
        }
        QTimer::singleShot(2, &loop, &QEventLoop::quit);
    });
    loop.exec();
    meter.stop();
    return meter.longestMs();
}

// Peak extra resident memory of a three-monitor step (library buffers, PNG, Base64 text,
// request body, the send), and the resident size over 1,000 steps. These steps repeat one
// capture second: the server answers a repeated upload as the first time and stores it once.
void BenchQueueStep::memory()
{
    QVERIFY(useLayout(threeMonitors()));
    const double rawKiB = 6400.0 * 1440 * 4 / 1024;
    const qint64 captured = takeCaptureSecond();
    const QString all = QStringLiteral("all");

    // From the resident size before the first three-monitor step of the run: the buffers the
    // steps keep (the allocator's included) count in every peak after it.
    const qint64 before = statusKiB("VmRSS:");
    QVERIFY(resetPeak());
    QVERIFY(runStep(all, captured, false).uploaded);
    const qint64 firstPeak = statusKiB("VmHWM:") - before;
    std::printf("BENCH memory three monitors: peak extra %lld KiB on the first step (%.2f x raw %.0f KiB)\n", firstPeak,
                firstPeak / rawKiB, rawKiB);
    std::fflush(stdout);
    qint64 rssAt100 = 0;
    for (int i = 2; i <= 1000; ++i) {
        if (i == 500)
            QVERIFY(resetPeak());
        QVERIFY(runStep(all, captured, false).uploaded);
        if (i == 100)
            rssAt100 = statusKiB("VmRSS:");
        if (i % 250 == 0) {
            std::printf("BENCH memory three monitors: resident %lld KiB after %d steps\n", statusKiB("VmRSS:"), i);
            std::fflush(stdout);
        }
    }
    const qint64 steadyPeak = statusKiB("VmHWM:") - before;
    const qint64 rssAt1000 = statusKiB("VmRSS:");
    std::printf("BENCH memory three monitors: peak extra %lld KiB over steps 500-1000 (%.2f x raw); resident %lld KiB "
                "before, %lld KiB after 100 steps, %lld KiB after 1000\n",
                steadyPeak, steadyPeak / rawKiB, before, rssAt100, rssAt1000);
    std::fflush(stdout);
    QVERIFY(firstPeak <= 3 * rawKiB);
    QVERIFY(steadyPeak <= 3 * rawKiB);
    QVERIFY2(rssAt1000 - rssAt100 <= 2048, qPrintable(QStringLiteral("grew by %1 KiB").arg(rssAt1000 - rssAt100)));
}

void BenchQueueStep::queueStep_data()
{
    QTest::addColumn<QList<QRect>>("layout");
    QTest::addColumn<QString>("mode");
    const QList<QRect> fullHd{QRect(0, 0, 1920, 1080)};
    const QList<QRect> uhd{QRect(0, 0, 3840, 2160)};
    for (const char *mode : {"all", "active", "individual"}) {
        QTest::newRow(qPrintable(QStringLiteral("1920x1080 ") + mode)) << fullHd << QString::fromLatin1(mode);
        QTest::newRow(qPrintable(QStringLiteral("3840x2160 ") + mode)) << uhd << QString::fromLatin1(mode);
        QTest::newRow(qPrintable(QStringLiteral("2560x1440+1920x1080+1920x1080 ") + mode))
            << threeMonitors() << QString::fromLatin1(mode);
    }
}

void BenchQueueStep::queueStep()
{
    QFETCH(QList<QRect>, layout);
    QFETCH(QString, mode);
    QVERIFY(useLayout(layout));
    QVERIFY(x->movePointer(layout.first().x() + 100, layout.first().y() + 100));

    QList<double> gaps, walls, cpus;
    Step worst;
    for (int round = 0; round < kRounds; ++round) {
        const Step step = runStep(mode, takeCaptureSecond());
        QVERIFY2(step.uploaded, "the step did not upload");
        if (step.longestGapMs > worst.longestGapMs)
            worst = step;
        gaps << step.longestGapMs;
        walls << step.wallMs;
        cpus << step.loopCpuMs;
    }
    // What the meter shows when the capture and its Base64 text hold the loop (as they did
    // before they moved to a worker): a check that it sees a blocked loop at all.
    QList<double> onLoop;
    for (int round = 0; round < 3; ++round)
        onLoop << gapOfCaptureOnTheLoop(mode);
    const QString layoutName = QString::fromLatin1(QTest::currentDataTag()).section(QLatin1Char(' '), 0, 0);
    std::printf("BENCH queue step %-30s %-10s longest loop gap median %6.1f ms (min %6.1f, max %6.1f with %5.1f ms "
                "loop CPU); step %7.1f ms wall, loop thread %6.1f ms CPU; capture+Base64 on the loop would hold it "
                "%6.1f ms\n",
                qPrintable(layoutName), qPrintable(mode), median(gaps), *std::min_element(gaps.begin(), gaps.end()),
                worst.longestGapMs, worst.longestGapCpuMs, median(walls), median(cpus), median(onLoop));
    std::fflush(stdout);
    QVERIFY2(median(onLoop) > median(gaps), "the meter does not see a loop blocked by a capture");
    // The median: a single round can lose the processor to other programs on a shared machine.
    QVERIFY2(median(gaps) <= kFrameMs, qPrintable(QStringLiteral("the loop stood still for %1 ms").arg(median(gaps))));
}

QTEST_MAIN(BenchQueueStep) // the desktop picture is drawn with fonts
#include "bench_queue_step.moc"
