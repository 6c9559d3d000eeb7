/*
 * Writes each log line to standard output with newlines folded into spaces. It hands the same text
 * to every live LogCapture, newest first, through a stack linked by m_previous.
 */
#include "log.h"

#include <cstdio>

namespace {
LogCapture *activeCapture = nullptr;
}

void logLine(const QString &line)
{
    QString single = line;
    single.replace(QLatin1Char('\n'), QLatin1Char(' '));
    const QByteArray bytes = single.toUtf8();
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
    for (LogCapture *c = activeCapture; c; c = c->m_previous)
        c->m_lines.append(single);
}

LogCapture::LogCapture() : m_previous(activeCapture)
{
    activeCapture = this;
}

LogCapture::~LogCapture()
{
    // The stack stays correct only while captures end in reverse order of creation, as nested
    // scoped objects do.
    activeCapture = m_previous;
}

bool LogCapture::anyContains(const QString &fragment) const
{
    for (const QString &l : m_lines)
        if (l.contains(fragment))
            return true;
    return false;
}
