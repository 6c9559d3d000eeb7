// What kept uploads cost: opening an outbox of 2,000 kept uploads (about 240 KB each, as real
// captures) against an empty one, in time and peak memory, each in a fresh child process; and how
// fast a sync empties the outbox into the real quorvel-server. Run on demand:
//   ctest -L bench -R bench_outbox -V
#include "await_task.h"
#include "process_memory.h"
#include "real_server_home.h"
#include "x_server.h"

#include "common/log.h"
#include "platform/atomic_file.h"
#include "platform/preferences_store.h"
#include "services/outbox.h"
#include "services/outbox_item_file.h"
#include "services/api_service.h"
#include "services/outbox_sync.h"

#include <QBuffer>
#include <QDir>
#include <QElapsedTimer>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>
#include <QRandomGenerator>
#include <QtTest>

#include <algorithm>

namespace {

// Builds one upload body with fixed activity figures; only the task, the capture time and the
// Base64 image vary, so every item of a benchmark outbox is about the same size.
QJsonObject upload(qint64 taskId, qint64 timeCaptured, const QString &image)
{
    // The image goes in as a one-element array under screenshot_image, and every item carries the
    // same session start, 1700000000.
    return QJsonObject{{"timesheet_id", 0}, {"task_id", taskId}, {"total_spent_mins", 1},
                       {"screenshot_image", QJsonArray{image}}, {"time_captured", timeCaptured},
                       {"keystroke_count", 40}, {"mouseclick_count", 6}, {"mouse_movement_pixels", 3000},
                       {"active_app", "Editor"}, {"active_window_title", "notes.txt"}, {"active_url", QJsonValue()},
                       {"idle_time_seconds", 10}, {"active_time_seconds", 290}, {"description", "Activity tracked"},
                       {"session_started_at", 1700000000}};
}

// In the child: opens the outbox of this HOME and reports time and memory.
int openAndReport()
{
    // The high-water mark is sampled before the Outbox is built, so peakKiB minus baseKiB is what
    // opening added on top of the child's own start-up.
    const qint64 baseKiB = statusKiB("VmHWM");
    QElapsedTimer timer;
    timer.start();
    Outbox outbox;
    // Waits up to ten minutes; a failed open or a timeout (an empty optional) ends the child with
    // 1 and no RESULT line, which the parent then reads as an empty object.
    if (!awaitTask(outbox.open(), 600000).value_or(false))
        return 1;
    const qint64 ms = timer.elapsed();
    // This single line, "RESULT " followed by compact JSON, is what openInChild searches the
    // child's standard output for.
    printf("RESULT %s\n", QJsonDocument(QJsonObject{{"ms", ms}, {"count", outbox.size()}, {"baseKiB", baseKiB},
                                                    {"peakKiB", statusKiB("VmHWM")}})
                              .toJson(QJsonDocument::Compact)
                              .constData());
    return 0;
}

// Takes the list by value so sorting leaves the caller's samples untouched; with five runs, index
// 5/2 = 2 is the true middle, while an even count would pick the upper of the two middle values.
double median(QList<double> values)
{
    std::sort(values.begin(), values.end());
    return values.at(values.size() / 2);
}

} // namespace

class BenchOutbox : public QObject
{
    Q_OBJECT
    RealServerHome m_home;
    QString m_image;

    // Runs this same executable again with QUORVEL_OUTBOX_BENCH_CHILD set, so main goes straight
    // to openAndReport, and with XDG_DATA_HOME pointed at the prepared outbox; a fresh process per
    // run keeps earlier runs out of its peak memory.
    QJsonObject openInChild(const QString &dataHome)
    {
        QProcess child;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QUORVEL_OUTBOX_BENCH_CHILD"), QStringLiteral("1"));
        env.insert(QStringLiteral("XDG_DATA_HOME"), dataHome);
        child.setProcessEnvironment(env);
        // The child's error output passes through to this process, while its standard output stays
        // captured for the RESULT line.
        child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        child.start(QCoreApplication::applicationFilePath(), {});
        // The result of the wait is not checked; whatever the child has printed by then is
        // searched either way.
        child.waitForFinished(600000);
        for (const QByteArray &line : child.readAllStandardOutput().split('\n'))
            if (line.startsWith("RESULT "))
                return QJsonDocument::fromJson(line.mid(7)).object();
        return {};
    }

    // An outbox of `count` kept uploads written the way the outbox writes them.
    QString outboxOf(int count)
    {
        // Each count has its own data-<count> folder under the home; an existing one is reused as
        // it is, so the 2,000 files are written once and shared by all runs and both start-up
        // tests.
        const QString dataHome = m_home.filePath(QStringLiteral("data-%1").arg(count));
        if (QFileInfo::exists(dataHome))
            return dataHome;
        const QString dir = dataHome + QStringLiteral("/quorvel/outbox");
        QDir().mkpath(dir);
        for (int i = 0; i < count; ++i) {
            // Names are positions from Outbox::firstNewPosition on, in base 10 padded with zeros
            // to 12 digits, so name order is keep order; capture times rise by one second per
            // item.
            const QString path = dir + QStringLiteral("/%1.upload").arg(Outbox::firstNewPosition + i, 12, 10, QLatin1Char('0'));
            // Uses the same encoder and atomic write as the outbox itself; a failed write returns
            // an empty path, which the callers' QVERIFY on isEmpty stops at.
            if (!AtomicFile::write(path, OutboxItemFile::encode(upload(7, 1700000000 + i, m_image))).ok)
                return {};
        }
        return dataHome;
    }

private slots:
    void initTestCase()
    {
        // Silences the info messages of the quorvel.api category so logging per upload does not
        // drown the benchmark figures.
        QLoggingCategory::setFilterRules(QStringLiteral("quorvel.api.info=false"));
        // One 250 by 240 noisy PNG from seed 7 serves as the image of every upload in all three
        // tests.
        m_image = noisyPngBase64(250, 240, 7);
        QString error;
        // Besides starting and seeding the real server, this points this process's HOME and XDG
        // folders into the benchmark's temporary home.
        QVERIFY2(m_home.start(&error), qPrintable(error));
    }
    void cleanupTestCase() { m_home.stop(); }

    // Each of five rounds opens the empty and the 2,000-item outbox once, each in its own child;
    // the medians per count are printed, then the difference between them.
    void startUpWithTwoThousandKeptAgainstNone()
    {
        QHash<int, QPair<double, double>> figures; // count -> (ms, peak MiB)
        QHash<int, QList<double>> ms, peak;
        // Runs alternate, so a change in the machine's load meanwhile weighs on both alike.
        for (int run = 0; run < 5; ++run) {
            for (const int count : {0, 2000}) {
                const QString dataHome = outboxOf(count);
                QVERIFY(!dataHome.isEmpty());
                const QJsonObject r = openInChild(dataHome);
                QCOMPARE(r.value("count").toInt(), count);
                ms[count] << r.value("ms").toDouble();
                // VmHWM comes in KiB; dividing by 1024 gives MiB.
                peak[count] << r.value("peakKiB").toDouble() / 1024.0;
            }
        }
        for (const int count : {0, 2000}) {
            figures.insert(count, {median(ms[count]), median(peak[count])});
            // The size on disk is estimated as count times the encoded size of one upload with
            // capture time 0, since all items share the image and differ only in small numbers.
            qInfo("outbox start-up with %d kept uploads (%.0f MB on disk): %.1f ms, peak resident %.1f MiB (median of 5)",
                  count, count * double(OutboxItemFile::encode(upload(7, 0, m_image)).size()) / 1e6, median(ms[count]),
                  median(peak[count]));
        }
        // The memory change is relative to the empty outbox's peak: 50 MiB against 40 MiB prints
        // +25.0 %.
        qInfo("2,000 kept against none: +%.1f ms, peak memory %+.1f %%", figures[2000].first - figures[0].first,
              100.0 * (figures[2000].second - figures[0].second) / figures[0].second);
    }

    // The real program under Xvfb: from its start to its window on screen, and its peak memory two
    // seconds later (the outbox opened, a first sync tried), with 2,000 kept uploads and none.
    void programStartUpToTheWindow()
    {
        QString error;
        std::unique_ptr<XServer> x = XServer::startXvfb(1280, 800, 24, true, &error);
        QVERIFY2(x, qPrintable(error));
        QHash<int, QPair<double, double>> figures;
        QHash<int, QList<double>> ms, peak;
        for (int run = 0; run < 5; ++run) {
            for (const int count : {0, 2000}) {
                const QString dataHome = outboxOf(count);
                // A new temporary HOME per launch gives the program empty config and runtime
                // folders each time, while the data folder with its outbox is the shared one.
                QTemporaryDir home;
                QProcessEnvironment env = x->environment();
                env.insert(QStringLiteral("HOME"), home.path());
                env.insert(QStringLiteral("XDG_CONFIG_HOME"), home.filePath(QStringLiteral("config")));
                env.insert(QStringLiteral("XDG_DATA_HOME"), dataHome);
                env.insert(QStringLiteral("XDG_RUNTIME_DIR"), home.path());
                env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), QStringLiteral("disabled:"));
                env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
                QProcess program;
                program.setProcessEnvironment(env);
                program.setStandardOutputFile(QProcess::nullDevice());
                program.setStandardErrorFile(QProcess::nullDevice());
                QElapsedTimer timer;
                timer.start();
                // QUORVEL_BUILD_DIR must name the build tree that holds bin/quorvel.
                program.start(qEnvironmentVariable("QUORVEL_BUILD_DIR") + QStringLiteral("/bin/quorvel"), {});
                QVERIFY(program.waitForStarted());
                // Polls every 10 ms for a visible window whose name is exactly Quorvel; after 60
                // seconds it stops waiting, and the elapsed time is recorded in either case.
                while (!x->run(QStringLiteral("xdotool"), {QStringLiteral("search"), QStringLiteral("--onlyvisible"), QStringLiteral("--name"), QStringLiteral("^Quorvel$")})
                       && timer.elapsed() < 60000)
                    QTest::qWait(10);
                ms[count] << timer.elapsed();
                // The extra two seconds let the outbox open and a first sync be tried before the
                // peak is read.
                QTest::qWait(2000);
                QFile status(QStringLiteral("/proc/%1/status").arg(program.processId()));
                QVERIFY(status.open(QIODevice::ReadOnly));
                for (const QByteArray &line : status.readAll().split('\n'))
                    if (line.startsWith("VmHWM:"))
                        peak[count] << line.mid(6).trimmed().split(' ').first().toDouble() / 1024.0;
                program.kill();
                program.waitForFinished();
            }
        }
        for (const int count : {0, 2000}) {
            figures.insert(count, {median(ms[count]), median(peak[count])});
            qInfo("program start-up to the window with %d kept uploads: %.0f ms, peak resident %.1f MiB (median of 5)", count,
                  median(ms[count]), median(peak[count]));
        }
        // Time and memory are both given as percentages of the figures with no kept uploads.
        qInfo("program with 2,000 kept against none: time %+.1f %%, peak memory %+.1f %%",
              100.0 * (figures[2000].first - figures[0].first) / figures[0].first,
              100.0 * (figures[2000].second - figures[0].second) / figures[0].second);
    }

    // Keeps 300 uploads in this process's own outbox and times a single sync that must send them
    // all to the real server.
    void syncThroughputIntoTheRealServer()
    {
        const int count = 300;
        const qint64 now = QDateTime::currentSecsSinceEpoch(); // the server takes captures of the last days only
        Outbox outbox;
        QVERIFY(awaitTask(outbox.open()).value_or(false));
        for (int i = 0; i < count; ++i)
            QVERIFY(awaitTask(outbox.keep(upload(m_home.organisation().measureTaskId, now - (count - i) * 10, m_image))).value_or(false));
        // The peak printed at the end is taken against the resident size read right after this
        // reset.
        QVERIFY(resetPeak());
        const qint64 before = statusKiB("VmRSS");
        QString refusal;
        // Wraps ApiService::uploadScreenshot to keep the last refusal's message, which is printed
        // if anything is left in the outbox.
        OutboxSync sync(outbox, [&refusal](ScreenshotUpload u) -> QCoro::Task<ApiResult<UploadReceipt>> {
            ApiResult<UploadReceipt> result = co_await ApiService::uploadScreenshot(std::move(u));
            if (!result.isSuccess())
                refusal = result.message();
            co_return result;
        });
        QElapsedTimer timer;
        timer.start();
        QVERIFY(awaitTask(sync.sync(), 600000));
        const double seconds = timer.elapsed() / 1000.0;
        QVERIFY2(outbox.isEmpty(), qPrintable(refusal));
        // Only the Base64 image text is counted: 300 times its length over 1e6, not the rest of
        // each body.
        const double mb = count * double(m_image.size()) / 1e6;
        qInfo("sync of %d kept uploads (%.0f MB of images) into quorvel-server: %.2f s, %.1f uploads/s, %.1f MB/s; peak resident %+.1f MiB over the start",
              count, mb, seconds, count / seconds, mb / seconds, (statusKiB("VmHWM") - before) / 1024.0);
    }
};

int main(int argc, char *argv[])
{
    // Parent and child build the same application object; only the environment variable picks the
    // role.
    QGuiApplication app(argc, argv);
    if (qEnvironmentVariableIsSet("QUORVEL_OUTBOX_BENCH_CHILD"))
        return openAndReport();
    BenchOutbox bench;
    return QTest::qExec(&bench, argc, argv);
}

#include "bench_outbox.moc"
