/*
 * Points file descriptor 1 at a temporary file for the object's lifetime and reads that file back
 * on demand. Each read flushes stdio first, so the text printed so far with printf is in the file.
 */
#include "stdout_capture.h"

#include <QDeadlineTimer>
#include <QThread>

#include <cstdio>
#include <unistd.h>

StdoutCapture::StdoutCapture()
{
    // Sends output buffered before the capture to the old target.
    std::fflush(stdout);
    // If the file cannot be opened, descriptor 1 is left as it is and m_savedFd stays -1, so the
    // destructor has nothing to restore.
    if (!m_file.open())
        return;
    m_savedFd = ::dup(STDOUT_FILENO);
    ::dup2(m_file.handle(), STDOUT_FILENO);
}

StdoutCapture::~StdoutCapture()
{
    std::fflush(stdout);
    if (m_savedFd >= 0) {
        ::dup2(m_savedFd, STDOUT_FILENO);
        ::close(m_savedFd);
    }
}

QByteArray StdoutCapture::text()
{
    std::fflush(stdout);
    // Opens the file again by name, so each call reads everything from the start.
    QFile reader(m_file.fileName());
    if (!reader.open(QIODevice::ReadOnly))
        return {};
    return reader.readAll();
}

QStringList StdoutCapture::lines()
{
    QStringList result = QString::fromLocal8Bit(text()).split(QLatin1Char('\n'));
    // Drops the empty piece after a trailing newline; a partial last line is kept.
    if (!result.isEmpty() && result.last().isEmpty())
        result.removeLast();
    return result;
}

bool StdoutCapture::waitForLine(const QString &line, int timeoutMs)
{
    QDeadlineTimer deadline(timeoutMs);
    // Rereads the whole file every 10 ms, and the line must match exactly.
    while (!lines().contains(line)) {
        if (deadline.hasExpired())
            return false;
        QThread::msleep(10);
    }
    return true;
}
