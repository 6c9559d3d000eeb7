#pragma once

#include <QString>

#include <cstdint>

#include "pixvane.h"

// The built libpixvane, opened with dlopen as the program opens it, with its ten functions.
// The library's state is per process, so every test process shares one PixvaneLib.
struct PixvaneLib
{
    static QString libraryPath(); // <build>/bin/lib/libpixvane.so
    static PixvaneLib &get();     // opened at first use; QFAIL-worthy fields stay null on failure

    bool loaded() const { return handle != nullptr; }
    QString loadError;

    void *handle = nullptr;
    std::int32_t (*init)() = nullptr;
    ScreenshotResult *(*allMonitors)() = nullptr;
    ScreenshotResult *(*monitor)(std::int32_t) = nullptr;
    std::int32_t (*monitorCount)() = nullptr;
    std::int32_t (*activeMonitor)() = nullptr;
    void (*freeResult)(ScreenshotResult *) = nullptr;
    void (*cleanup)() = nullptr;
    std::int32_t (*isWayland)() = nullptr;
    std::int32_t (*playWav)(const char *) = nullptr;
    std::int32_t (*playAsync)(const char *) = nullptr;
};

// Owns one capture record and gives it back through pixvane_free_result.
class ResultHolder
{
public:
    explicit ResultHolder(ScreenshotResult *result) : m_result(result) {}
    ~ResultHolder() { PixvaneLib::get().freeResult(m_result); }
    ResultHolder(const ResultHolder &) = delete;
    ResultHolder &operator=(const ResultHolder &) = delete;
    ScreenshotResult *operator->() const { return m_result; }
    ScreenshotResult *get() const { return m_result; }

private:
    ScreenshotResult *m_result;
};
