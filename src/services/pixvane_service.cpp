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

NativeScreenshotFFI *PixvaneService::_startLibrary(bool *startedNow, QString *error)
{
    if (startedNow)
        *startedNow = false;
    if (!_nativeFFI) {
        _nativeFFI = NativeScreenshotFFI::instance(error);
        if (!_nativeFFI)
            return nullptr;
    }
    if (!_nativeReady) {
        _nativeReady = _nativeFFI->initialize();
        if (!_nativeReady) {
            logLine(lcCapture, QStringLiteral("Failed to initialize native screenshot library"));
            return nullptr;
        }
        if (startedNow)
            *startedNow = true;
    }
    return _nativeFFI;
}

void PixvaneService::_noteOutcome(const NativeCapture &capture)
{
    if (capture.outcome == NativeCapture::Outcome::ErrorRecord)
        _lastCaptureError = capture.error;
}

QCoro::Task<std::optional<QByteArray>> PixvaneService::captureScreenshot()
{
    _lastCaptureError.clear();
    try {
        bool startedNow = false;
        QString bindError;
        NativeScreenshotFFI *ffi = _startLibrary(&startedNow, &bindError);
        if (!ffi) {
            if (!bindError.isEmpty())
                logLine(lcCapture, QStringLiteral("Error capturing screenshot: ") + bindError);
            co_return std::nullopt;
        }
        if (startedNow) {
            logLine(lcCapture, QStringLiteral("Native screenshot library initialized successfully"));
            logLine(lcCapture, QStringLiteral("Running on Wayland: ") + QLatin1String(ffi->isWayland() ? "true" : "false"));
            logLine(lcCapture, QStringLiteral("Monitor count: %1").arg(ffi->getMonitorCount()));
        }
        QCoro::Task<NativeCapture> capturing = runOffLoop([ffi] { return ffi->captureAllMonitorsOffLoop(); });
        const NativeCapture captured = co_await capturing;
        _noteOutcome(captured);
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
    _lastCaptureError.clear();
    try {
        QString bindError;
        NativeScreenshotFFI *ffi = _startLibrary(nullptr, &bindError);
        if (!ffi) {
            if (!bindError.isEmpty())
                logLine(lcCapture, QStringLiteral("Error capturing active monitor: ") + bindError);
            co_return std::nullopt;
        }
        const int index = ffi->getActiveMonitorIndex();
        if (index < 0) {
            logLine(lcCapture, QStringLiteral("Could not determine active monitor"));
            co_return std::nullopt;
        }
        logLine(lcCapture, QStringLiteral("Capturing active monitor: %1").arg(index));
        QCoro::Task<NativeCapture> capturing = runOffLoop([ffi, index] { return ffi->captureMonitorOffLoop(index); });
        const NativeCapture captured = co_await capturing;
        _noteOutcome(captured);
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
    _lastCaptureError.clear();
    try {
        QString bindError;
        NativeScreenshotFFI *ffi = _startLibrary(nullptr, &bindError);
        if (!ffi) {
            if (!bindError.isEmpty())
                logLine(lcCapture, QStringLiteral("Error capturing monitors individually: ") + bindError);
            co_return std::nullopt;
        }
        const int count = ffi->getMonitorCount();
        logLine(lcCapture, QStringLiteral("Capturing %1 monitors individually").arg(count));
        QList<MonitorImage> images;
        for (int index = 0; index < count; ++index) {
            // One monitor per worker run; the loop logs between them.
            QCoro::Task<NativeCapture> capturing = runOffLoop([ffi, index] { return ffi->captureMonitorOffLoop(index); });
            const NativeCapture captured = co_await capturing;
            _noteOutcome(captured);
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
        _lastCaptureError.clear(); // some monitors gave images: capture works here
        co_return images;
    } catch (const std::exception &e) {
        logLine(lcCapture, QStringLiteral("Error capturing monitors individually: ") + errorText(e));
        co_return std::nullopt;
    }
}

int PixvaneService::getActiveMonitorIndex()
{
    try {
        QString bindError;
        NativeScreenshotFFI *ffi = _startLibrary(nullptr, &bindError);
        if (!ffi) {
            if (!bindError.isEmpty())
                logLine(lcCapture, QStringLiteral("Error getting active monitor index: ") + bindError);
            return 1;
        }
        return ffi->getActiveMonitorIndex() + 1;
    } catch (const std::exception &e) {
        logLine(lcCapture, QStringLiteral("Error getting active monitor index: ") + errorText(e));
        return 1;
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
        if (!_nativeFFI) {
            QString bindError;
            _nativeFFI = NativeScreenshotFFI::instance(&bindError);
            if (!_nativeFFI) {
                logLine(lcCapture, QStringLiteral("Error playing sound: ") + bindError);
                co_return;
            }
        }
        if (_nativeFFI->playWavFileAsync(path)) {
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
        co_await _playWithSystemCommand(path);
}

QCoro::Task<> PixvaneService::_playWithSystemCommand(const QString &path)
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
