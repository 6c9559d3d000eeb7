#pragma once

#include <QByteArray>
#include <QStringList>
#include <QTemporaryFile>

// Sends the process's standard output (file descriptor 1) to a temporary file while alive,
// so the library's printf lines can be checked. Restores the terminal output on destruction.
class StdoutCapture
{
public:
    StdoutCapture();
    ~StdoutCapture();
    StdoutCapture(const StdoutCapture &) = delete;
    StdoutCapture &operator=(const StdoutCapture &) = delete;

    QByteArray text();        // everything written so far
    QStringList lines();      // the same, split into lines
    // Polls (up to timeoutMs) until a line equal to `line` has been written.
    bool waitForLine(const QString &line, int timeoutMs = 5000);

private:
    QTemporaryFile m_file;
    int m_savedFd = -1;
};
