#pragma once

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <optional>

// The capture record of libpixvane. It crosses the library boundary, so it is declared exactly as
// the library declares it: plain C layout, these fields in this order.
extern "C" {
struct ScreenshotResult
{
    std::uint8_t *data;
    std::uint32_t size;
    std::int32_t width;
    std::int32_t height;
    char *error;
};
}

// What one capture call gave, read into program memory: the Base64 text of the PNG, or why there
// is none. Made off the event loop; the lines it calls for are logged on the loop (report()).
struct NativeCapture
{
    enum class Outcome { Image, NullRecord, ErrorRecord, NoData, Failed };
    Outcome outcome = Outcome::NullRecord;
    QByteArray base64;
    QString error; // the library's error text, or what went wrong while reading the record
    int width = 0;
    int height = 0;
    quint32 size = 0;
};

// The program's only contact with libpixvane: finds and opens the library at run time, binds its
// ten C functions and turns captured PNGs into Base64 text. Every record the library hands out is
// given back to it exactly once. Every call blocks its thread for the native call, so the program
// makes them only on the capture worker that PixvaneService owns (one thread at a time, as the
// library wants). The *OffLoop calls log nothing; report() logs, on the loop.
class NativeScreenshotFFI
{
public:
    // The single instance, bound at first use. When the library cannot be opened or a symbol is
    // missing, answers nullptr with the loader's error in *error and keeps nothing, so the next
    // call tries again.
    static NativeScreenshotFFI *instance(QString *error = nullptr);

    // Where the library is looked for: beside the executable, then the two source-tree places
    // under the working directory, else the bare name for the loader's own search.
    static QString libraryPath();
    static QString libraryPathFor(const QString &executableDir, const QString &workingDir);

    bool initialize();
    // The capture and the Base64 text, nothing logged and nothing thrown: for a worker thread.
    NativeCapture captureAllMonitorsOffLoop();
    NativeCapture captureMonitorOffLoop(int index);
    // The lines a capture calls for (as captureAllMonitorsAsBase64 prints them), and its text.
    static std::optional<QByteArray> report(const NativeCapture &capture, bool logSize);

    std::optional<QByteArray> captureAllMonitorsAsBase64();
    // Throws std::exception when reading the record fails (after giving the record back).
    std::optional<QByteArray> captureMonitorAsBase64(int index);
    int getMonitorCount();
    int getActiveMonitorIndex();
    bool isWayland();
    bool playWavFileAsync(const QString &path);

    NativeScreenshotFFI(const NativeScreenshotFFI &) = delete;
    NativeScreenshotFFI &operator=(const NativeScreenshotFFI &) = delete;

private:
    NativeScreenshotFFI() = default;
    bool bindLibrary(const QString &path, QString *error);
    // Reads a record (null allowed) and gives it back.
    NativeCapture takeRecord(ScreenshotResult *result);

    using InitFn = std::int32_t (*)();
    using CaptureAllFn = ScreenshotResult *(*)();
    using CaptureMonitorFn = ScreenshotResult *(*)(std::int32_t);
    using IntFn = std::int32_t (*)();
    using FreeFn = void (*)(ScreenshotResult *);
    using VoidFn = void (*)();
    using PlayFn = std::int32_t (*)(const char *);

    void *m_lib = nullptr;
    InitFn m_init = nullptr;
    CaptureAllFn m_captureAllMonitors = nullptr;
    CaptureMonitorFn m_captureMonitor = nullptr;
    IntFn m_getMonitorCount = nullptr;
    IntFn m_getActiveMonitorIndex = nullptr;
    FreeFn m_freeResult = nullptr;
    VoidFn m_cleanup = nullptr; // bound so a library without it is refused; never called
    IntFn m_isWayland = nullptr;
    PlayFn m_playWav = nullptr; // bound, never called
    PlayFn m_playAsync = nullptr;
    bool m_initialized = false;
};
