#pragma once

#include <QtConcurrent/QtConcurrentRun>

#include <QCoro/QCoroFuture>
#include <QCoro/QCoroTask>

#include <type_traits>
#include <utility>

// Pure work on data (a capture, Base64 text, a request body) runs on Qt's thread pool while the
// event loop goes on; the awaiting coroutine resumes on the loop with the result. The work owns
// copies of what it reads, touches no program state and lets no exception out.
//
// Callers keep the task in a local and await that: g++ 12 destroys a temporary that holds
// non-trivial captures twice when it sits inside the co_await expression itself.
template<typename Work>
QCoro::Task<std::invoke_result_t<Work>> runOffLoop(Work work)
{
    QFuture<std::invoke_result_t<Work>> future = QtConcurrent::run(std::move(work));
    co_return co_await future;
}
