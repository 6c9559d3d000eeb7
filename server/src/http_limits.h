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
    // A body must also arrive whole within bodyTimeout plus its size at this rate, however
    // steadily it trickles.
    qint64 minBodyBytesPerSecond = 64 * 1024;
    // How long a refused or timed-out connection may linger for its answer to be read; it no
    // longer counts against the connection caps meanwhile.
    std::chrono::milliseconds closeLinger{2'000};
    // An office of fifty behind one address uploads at once; a client with more addresses (an
    // IPv6 /64 counts as one) still cannot take every connection, and a full server makes room by
    // closing the connection that has waited longest for a head.
    int maxConnections = 1024;
    int maxConnectionsPerAddress = 128;
    qint64 maxBufferedBytes = 256LL * 1024 * 1024;
};
