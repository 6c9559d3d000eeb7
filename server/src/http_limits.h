#pragma once

#include <QtGlobal>

#include <chrono>

// What one client may hold of the server: body and head sizes, how long a request may take to
// arrive, how many connections stay open, and how many request bytes all connections together
// may keep in memory.
struct HttpLimits
{
    qint64 maxBodyBytes = 64LL * 1024 * 1024;
    qint64 maxHeadBytes = 64 * 1024;
    std::chrono::milliseconds headTimeout{10'000};  // from connecting, or the first byte of a head, to its end
    std::chrono::milliseconds idleTimeout{60'000};  // a kept-alive connection waiting for its next request
    std::chrono::milliseconds bodyTimeout{30'000};  // longest pause between two pieces of a body
    int maxConnections = 512;
    int maxConnectionsPerAddress = 32;
    qint64 maxBufferedBytes = 256LL * 1024 * 1024;
};
