#include "app_log.h"

#include "log.h"

void AppLog::line(const QString &text)
{
    logLine(text);
}
