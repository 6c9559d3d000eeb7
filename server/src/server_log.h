#pragma once

#include <QString>

// One line of the server's log from any thread: lines written off the event loop are handed to
// it, so lines from parallel requests never interleave.
void serverLog(const QString &line);
