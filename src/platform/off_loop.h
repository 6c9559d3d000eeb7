#pragma once

#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>

#include <QCoro/QCoroFuture>
#include <QCoro/QCoroTask>

#include <type_traits>
#include <utility>

// The one worker thread for pure work off the event loop. One is enough (screenshots are taken
// one at a time), it keeps the capture library on one thread, and it bounds memory: the allocator
// keeps freed blocks per thread, so a pool of one worker per core ended up holding one set of
// multi-megabyte image buffers per worker.
inline QThreadPool &offLoopPool()
{
    static QThreadPool pool;
    static const bool configured = [] {
        pool.setMaxThreadCount(1);
        pool.setExpiryTimeout(-1); // the same thread (and its allocator arena) every time
        return true;
    }();
    (void)configured;
    return pool;
}

// A second worker for file writes and reads: a capture stuck on a display that went away must not
// hold back keeping an upload on disk.
inline QThreadPool &fileWorkPool()
{
    static QThreadPool pool;
    static const bool configured = [] {
        pool.setMaxThreadCount(1);
        pool.setExpiryTimeout(-1);
        return true;
    }();
    (void)configured;
    return pool;
}

// Pure work on data (a capture, Base64 text, a request body) runs on the off-loop worker while
// the event loop goes on; the awaiting coroutine resumes on the loop with the result. The work
// owns copies of what it reads, touches no program state and lets no exception out.
//
// Callers keep the task in a local and await that: g++ 12 destroys a temporary that holds
// non-trivial captures twice when it sits inside the co_await expression itself.
template<typename Work>
QCoro::Task<std::invoke_result_t<Work>> runOffLoop(Work work, QThreadPool &pool = offLoopPool())
{
    QFuture<std::invoke_result_t<Work>> future = QtConcurrent::run(&pool, std::move(work));
    co_return co_await future;
}
