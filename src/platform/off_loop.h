#pragma once

#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>

#include <QCoro/QCoroFuture>
#include <QCoro/QCoroTask>

#include <type_traits>
#include <utility>

// Runs `work` on `pool`; the awaiting coroutine resumes on the loop with the result.
//
// Callers keep the task in a local and await that: g++ 12 destroys a temporary that holds
// non-trivial captures twice when it sits inside the co_await expression itself.
template<typename Work>
QCoro::Task<std::invoke_result_t<Work>> runOnPool(Work work, QThreadPool &pool)
{
    QFuture<std::invoke_result_t<Work>> future = QtConcurrent::run(&pool, std::move(work));
    co_return co_await future;
}

// One kept worker thread for work off the event loop. One thread, not a pool: the work it serves
// is done one piece at a time anyway, a library that wants one thread gets it, and memory stays
// bounded (the allocator keeps freed blocks per thread, so a pool of one worker per core held one
// set of multi-megabyte image buffers per worker).
//
// The work owns copies of what it reads, touches no program state and lets no exception out.
class OffLoopWorker
{
public:
    OffLoopWorker()
    {
        m_pool.setMaxThreadCount(1);
        m_pool.setExpiryTimeout(-1); // the same thread (and its allocator arena) every time
    }
    ~OffLoopWorker() { m_pool.waitForDone(); }
    OffLoopWorker(const OffLoopWorker &) = delete;
    OffLoopWorker &operator=(const OffLoopWorker &) = delete;

    template<typename Work>
    QCoro::Task<std::invoke_result_t<Work>> run(Work work)
    {
        return runOnPool(std::move(work), m_pool);
    }

    QThreadPool &pool() { return m_pool; }

private:
    QThreadPool m_pool;
};

// The process's worker for pure work on data (Base64 text, request bodies).
inline QThreadPool &offLoopPool()
{
    static OffLoopWorker worker;
    return worker.pool();
}

// A second worker for file writes and reads: a slow capture or body must not hold back keeping
// an upload on disk.
inline QThreadPool &fileWorkPool()
{
    static OffLoopWorker worker;
    return worker.pool();
}

template<typename Work>
QCoro::Task<std::invoke_result_t<Work>> runOffLoop(Work work, QThreadPool &pool = offLoopPool())
{
    return runOnPool(std::move(work), pool);
}
