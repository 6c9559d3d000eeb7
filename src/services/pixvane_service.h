#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

#include <QCoro/QCoroTask>

#include <optional>

class NativeScreenshotFFI;
struct NativeCapture;

// One monitor's capture: the Base64 text of the PNG and the monitor's number counted from 1.
struct MonitorImage
{
    QByteArray image;
    int monitor = 0;
};

// Where the shutter sound was found, and whether in the installed layout or the source tree.
struct ShutterSoundFile
{
    QString path;
    bool installed = false;
};

// The three capture modes over the native binding, and the shutter sound. Static only; every
// operation handles its own failures, logs them and answers null (1 for the active monitor).
class PixvaneService
{
public:
    PixvaneService() = delete;

    // The native capture and the Base64 text run on a worker while the event loop goes on; the
    // library is started and every line is logged on the loop. One capture at a time: the caller
    // awaits each before the next.
    static QCoro::Task<std::optional<QByteArray>> captureScreenshot();
    static QCoro::Task<std::optional<MonitorImage>> captureActiveMonitor();
    static QCoro::Task<std::optional<QList<MonitorImage>>> captureAllMonitorsIndividually();
    static int getActiveMonitorIndex(); // counted from 1; 0 when the pointer is on no monitor
    // Why the last capture gave no image when the library answered that capture is impossible
    // in this session (its error record's text); empty after any other outcome.
    static QString lastCaptureError() { return _lastCaptureError; }

    static QCoro::Task<> playShutterSound();
    static QCoro::Task<> _playWithSystemCommand(const QString &path);

    // The sound lookup: all extensions in the installed place, then the source tree.
    static std::optional<ShutterSoundFile> findShutterSound(const QString &executableDir,
                                                            const QString &workingDir);

private:
    // Binds and starts the library when not yet started; logs why when it cannot.
    static NativeScreenshotFFI *_startLibrary(bool *startedNow, QString *error);
    static void _noteOutcome(const NativeCapture &capture);

    static inline NativeScreenshotFFI *_nativeFFI = nullptr;
    static inline bool _nativeReady = false;
    static inline QString _lastCaptureError;
};
