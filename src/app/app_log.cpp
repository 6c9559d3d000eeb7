#include "app/app_log.h"

#include "common/log.h"

void AppLog::line(const QString &text)
{
    logLine(lcApp, text);
}
