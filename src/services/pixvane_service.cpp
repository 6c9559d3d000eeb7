#include "services/pixvane_service.h"

#include "common/log.h"
#include "platform/off_loop.h"
#include "services/native_screenshot_ffi.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QProcess>

#include <QCoro/QCoroSignal>

#include <exception>

namespace {

QString errorText(const std::exception &e)
{
    return QString::fromLocal8Bit(e.what());
}

} // namespace

PixvaneService &PixvaneService::instance()
{
    // Kept until the process ends, like the library it drives.
    static PixvaneService *theInstance = new PixvaneService;
    return *theInstance;
}

PixvaneService::LibraryStart PixvaneService::startOnWorker(Query query)
{
    LibraryStart start;
    if (!m_ffi) {
        m_ffi = NativeScreenshotFFI::instance(&start.bindError);
        if (!m_ffi)
            return start;
    }
    if (!m_ready) {
        m_ready = m_ffi->initialize();
        if (!m_ready) {
            start.startFailed = true;
            return start;
        }
        start.startedNow = true;
        start.wayland = m_ffi->isWayland();
        start.monitorCount = m_ffi->getMonitorCount();
    }
    start.ffi = m_ffi;
    if (query == Query::MonitorCount)
        start.monitorCount = m_ffi->getMonitorCount();
    else if (query == Query::ActiveMonitor)
        start.activeMonitor = m_ffi->getActiveMonitorIndex();
    return start;
}

QCoro::Task<PixvaneService::LibraryStart> PixvaneService::start(Query query)
{
    QCoro::Task<LibraryStart> starting = m_worker.run([this, query] { return startOnWorker(query); });
    co_return co_await starting;
}

bool PixvaneService::reportStart(const LibraryStart &start, const QString &context)
{
    if (start.ffi)
        return true;
    if (start.startFailed)
        logLine(lcCapture, QStringLiteral("Failed to initialize native screenshot library"));
    else if (!start.bindError.isEmpty())
        logLine(lcCapture, context + start.bindError);
    return false;
}

QCoro::Task<NativeCapture> PixvaneService::captureMonitor(NativeScreenshotFFI *ffi, int index)
{
    QCoro::Task<NativeCapture> capturing = m_worker.run([ffi, index] { return ffi->captureMonitorOffLoop(index); });
    co_return co_await capturing;
}

void PixvaneService::noteOutcome(const NativeCapture &capture)
{
    if (capture.outcome == NativeCapture::Outcome::ErrorRecord)
        m_lastCaptureError = capture.error;
}

QCoro::Task<std::optional<QByteArray>> PixvaneService::captureScreenshot()
{
    m_lastCaptureError.clear();
    try {
        const LibraryStart started = co_await start(Query::None);
        if (!reportStart(started, QStringLiteral("Error capturing screenshot: ")))
            co_return std::nullopt;
        if (started.startedNow) {
            logLine(lcCapture, QStringLiteral("Native screenshot library initialized successfully"));
            logLine(lcCapture, QStringLiteral("Running on Wayland: ") + QLatin1String(started.wayland ? "true" : "false"));
            logLine(lcCapture, QStringLiteral("Monitor count: %1").arg(started.monitorCount));
        }
        NativeScreenshotFFI *ffi = started.ffi;
        QCoro::Task<NativeCapture> capturing = m_worker.run([ffi] { return ffi->captureAllMonitorsOffLoop(); });
        const NativeCapture captured = co_await capturing;
        noteOutcome(captured);
        std::optional<QByteArray> image = NativeScreenshotFFI::report(captured, true);
        if (!image) {
            logLine(lcCapture, QStringLiteral("Native screenshot capture failed"));
            co_return std::nullopt;
        }
        logLine(lcCapture, QStringLiteral("Screenshot captured successfully via native library"));
        co_return image;
    } catch (const std::exception &e) {
        logLine(lcCapture, QStringLiteral("Error capturing screenshot: ") + errorText(e));
        co_return std::nullopt;
    }
}

QCoro::Task<std::optional<MonitorImage>> PixvaneService::captureActiveMonitor()
{
    m_lastCaptureError.clear();
    try {
        const LibraryStart started = co_await start(Query::ActiveMonitor);
        if (!reportStart(started, QStringLiteral("Error capturing active monitor: ")))
            co_return std::nullopt;
        const int index = started.activeMonitor;
        if (index < 0) {
            logLine(lcCapture, QStringLiteral("Could not determine active monitor"));
            co_return std::nullopt;
        }
        logLine(lcCapture, QStringLiteral("Capturing active monitor: %1").arg(index));
        const NativeCapture captured = co_await captureMonitor(started.ffi, index);
        noteOutcome(captured);
        std::optional<QByteArray> image = NativeScreenshotFFI::report(captured, false);
        if (!image)
            co_return std::nullopt;
        co_return MonitorImage{*image, index + 1};
    } catch (const std::exception &e) {
        logLine(lcCapture, QStringLiteral("Error capturing active monitor: ") + errorText(e));
        co_return std::nullopt;
    }
}

QCoro::Task<std::optional<QList<MonitorImage>>> PixvaneService::captureAllMonitorsIndividually()
{
    m_lastCaptureError.clear();
    try {
        const LibraryStart started = co_await start(Query::MonitorCount);
        if (!reportStart(started, QStringLiteral("Error capturing monitors individually: ")))
            co_return std::nullopt;
        const int count = started.monitorCount;
        logLine(lcCapture, QStringLiteral("Capturing %1 monitors individually").arg(count));
        QList<MonitorImage> images;
        for (int index = 0; index < count; ++index) {
            // One monitor per worker run; the loop logs between them.
            const NativeCapture captured = co_await captureMonitor(started.ffi, index);
            noteOutcome(captured);
            std::optional<QByteArray> image = NativeScreenshotFFI::report(captured, false);
            if (!image) {
                logLine(lcCapture, QStringLiteral("Failed to capture monitor %1").arg(index + 1));
                continue;
            }
            images.append(MonitorImage{*image, index + 1});
            logLine(lcCapture, QStringLiteral("Captured monitor %1").arg(index + 1));
        }
        if (images.isEmpty())
            co_return std::nullopt;
        m_lastCaptureError.clear(); // some monitors gave images: capture works here
        co_return images;
    } catch (const std::exception &e) {
        logLine(lcCapture, QStringLiteral("Error capturing monitors individually: ") + errorText(e));
        co_return std::nullopt;
    }
}

QCoro::Task<int> PixvaneService::getActiveMonitorIndex()
{
    try {
        const LibraryStart started = co_await start(Query::ActiveMonitor);
        if (!reportStart(started, QStringLiteral("Error getting active monitor index: ")))
            co_return 1;
        co_return started.activeMonitor + 1;
    } catch (const std::exception &e) {
        logLine(lcCapture, QStringLiteral("Error getting active monitor index: ") + errorText(e));
        co_return 1;
    }
}

std::optional<ShutterSoundFile> PixvaneService::findShutterSound(const QString &executableDir,
                                                                 const QString &workingDir)
{
    static const char *const extensions[] = {"wav", "ogg", "mp3"};
    const QString installed = executableDir + QStringLiteral("/data/quorvel_assets/assets/sounds/camera_shutter.");
    for (const char *ext : extensions)
        if (QFileInfo::exists(installed + QLatin1String(ext)))
            return ShutterSoundFile{installed + QLatin1String(ext), true};
    const QString dev = workingDir + QStringLiteral("/assets/sounds/camera_shutter.");
    for (const char *ext : extensions)
        if (QFileInfo::exists(dev + QLatin1String(ext)))
            return ShutterSoundFile{dev + QLatin1String(ext), false};
    return std::nullopt;
}

QCoro::Task<> PixvaneService::playShutterSound()
{
    logLine(lcCapture, QStringLiteral("playShutterSound() called"));
    bool fallBack = false;
    QString path;
    try {
        const std::optional<ShutterSoundFile> sound =
            findShutterSound(QCoreApplication::applicationDirPath(), QDir::currentPath());
        if (!sound) {
            logLine(lcCapture, QStringLiteral("No camera sound file found"));
            co_return;
        }
        path = sound->path;
        logLine(lcCapture, (sound->installed ? QStringLiteral("Found camera sound: ")
                                  : QStringLiteral("Found camera sound in dev path: ")) + path);
        // Bound, not started: the library plays only once a capture has started it.
        struct Played
        {
            QString bindError;
            bool played = false;
        };
        QCoro::Task<Played> playing = m_worker.run([this, path] {
            Played outcome;
            if (!m_ffi)
                m_ffi = NativeScreenshotFFI::instance(&outcome.bindError);
            outcome.played = m_ffi && m_ffi->playWavFileAsync(path);
            return outcome;
        });
        const Played outcome = co_await playing;
        if (!outcome.bindError.isEmpty()) {
            logLine(lcCapture, QStringLiteral("Error playing sound: ") + outcome.bindError);
            co_return;
        }
        if (outcome.played) {
            logLine(lcCapture, QStringLiteral("Camera shutter sound played successfully via native FFI"));
            co_return;
        }
        logLine(lcCapture, QStringLiteral("Failed to play sound via native FFI, trying system command..."));
        fallBack = true;
    } catch (const std::exception &e) {
        logLine(lcCapture, QStringLiteral("Error playing sound: ") + errorText(e));
        co_return;
    }
    if (fallBack)
        co_await playWithSystemCommand(path);
}

QCoro::Task<> PixvaneService::playWithSystemCommand(const QString &path)
{
    logLine(lcCapture, QStringLiteral("Fallback: trying system audio command"));
    QProcess process;
    process.setStandardOutputFile(QProcess::nullDevice());
    process.setStandardErrorFile(QProcess::nullDevice());
    process.start(QStringLiteral("aplay"), {path});
    // Starting -> Running -> NotRunning, or Starting -> NotRunning when it cannot start.
    while (process.state() != QProcess::NotRunning)
        co_await qCoro(&process, &QProcess::stateChanged);
    if (process.error() == QProcess::FailedToStart)
        logLine(lcCapture, QStringLiteral("System command audio failed: ") + process.errorString());
}
