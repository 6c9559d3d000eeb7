#pragma once

#include "platform/log.h"

// One place that routes the activity host's lines into the program's log.
inline void logActivity(const QString &line)
{
    logLine(line);
}
