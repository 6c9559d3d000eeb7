#pragma once

#include "platform/off_loop.h"

#include <QList>
#include <QByteArray>
#include <QString>

#include <QCoro/QCoroTask>

#include <optional>

class NativeScreenshotFFI;
struct NativeCapture;

// One monitor's capture: the Base64 PNG and the monitor's number counted from 1.
struct MonitorImage
{
    QByteArray image; // the Base64 text of the PNG
    int monitor = 0;
};

// Where the shutter sound was found, and whether in the installed layout or the source tree.
struct ShutterSoundFile
{
    QString path;
    bool installed = false;
};

// The three capture modes over the native binding, and the shutter sound. Every libpixvane call
// (binding, start, monitor queries, captures, sound) runs on the capture worker this service owns,
// so the event loop never waits on the library, which also sees one thread only. Every line is
// logged on the loop. Every operation handles its own failures, logs them and answers null (1 for
// the active monitor). One operation at a time: the caller awaits each before the next.
class PixvaneService
{
public:
    // The process's one: the library and its state are per process.
    static PixvaneService &instance();

    QCoro::Task<std::optional<QByteArray>> captureScreenshot();
    QCoro::Task<std::optional<MonitorImage>> captureActiveMonitor();
    QCoro::Task<std::optional<QList<MonitorImage>>> captureAllMonitorsIndividually();
    QCoro::Task<int> getActiveMonitorIndex(); // counted from 1; 0 when the pointer is on no monitor
    // Why the last capture gave no image when the library answered that capture is impossible
    // in this session (its error record's text); empty after any other outcome.
    QString lastCaptureError() const { return m_lastCaptureError; }

    QCoro::Task<> playShutterSound();
    static QCoro::Task<> playWithSystemCommand(const QString &path);

    // The sound lookup: all extensions in the installed place, then the source tree.
    static std::optional<ShutterSoundFile> findShutterSound(const QString &executableDir,
                                                            const QString &workingDir);

    PixvaneService(const PixvaneService &) = delete;
    PixvaneService &operator=(const PixvaneService &) = delete;

private:
    // What binding and starting the library gave, read on the worker for the loop to log.
    struct LibraryStart
    {
        NativeScreenshotFFI *ffi = nullptr; // bound and started, else null
        QString bindError;                  // the loader's words when it could not be bound
        bool startFailed = false;
        bool startedNow = false;
        bool wayland = false;     // known when started now
        int monitorCount = 0;     // on the worker: when started now; after a query: its answer
        int activeMonitor = -1;   // after a query: the library's answer
    };
    enum class Query { None, MonitorCount, ActiveMonitor };

    PixvaneService() = default;
    // Worker side: binds and starts the library when not yet done, then asks `query`.
    LibraryStart startOnWorker(Query query);
    // Loop side: logs why the library is not there ("{context}{error}"); true when it is.
    static bool reportStart(const LibraryStart &start, const QString &context);
    QCoro::Task<LibraryStart> start(Query query);
    QCoro::Task<NativeCapture> captureMonitor(NativeScreenshotFFI *ffi, int index);
    void noteOutcome(const NativeCapture &capture);

    OffLoopWorker m_worker;
    // Touched on the worker only.
    NativeScreenshotFFI *m_ffi = nullptr;
    bool m_ready = false;
    // Touched on the loop only.
    QString m_lastCaptureError;
};
