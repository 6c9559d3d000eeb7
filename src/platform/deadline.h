#pragma once

#include <QObject>
#include <QPointer>

#include <QCoro/QCoroSignal>
#include <QCoro/QCoroTask>

#include <chrono>
#include <memory>
#include <optional>

#include "common/clock.h"

// Told when an awaited task ended or its time ran out, whichever came first.
class DeadlineSignal : public QObject
{
    Q_OBJECT
signals:
    void reached();
};

// The task's result, or none when it has not ended within the limit on the program's clock. A task
// that ends later is let finish on its own; its result is dropped. For work that may never come
// back (a capture on a display that went away).
template<typename T>
QCoro::Task<std::optional<T>> awaitWithin(QCoro::Task<T> task, std::chrono::milliseconds limit)
{
    struct Shared
    {
        std::optional<T> result;
        QPointer<DeadlineSignal> signal;
    };
    auto shared = std::make_shared<Shared>();
    // Deleted later: the task's end may resume this coroutine from inside the signal.
    const std::unique_ptr<DeadlineSignal, void (*)(DeadlineSignal *)> signal(new DeadlineSignal, [](DeadlineSignal *s) { s->deleteLater(); });
    shared->signal = signal.get();
    [](QCoro::Task<T> work, std::shared_ptr<Shared> s) -> QCoro::Task<> {
        T value = co_await work;
        if (s->signal) {
            s->result = std::move(value);
            emit s->signal->reached();
        }
    }(std::move(task), shared);
    if (!shared->result) {
        ClockTimer timer;
        timer.setSingleShot(true);
        QObject::connect(&timer, &ClockTimer::timeout, signal.get(), &DeadlineSignal::reached);
        timer.start(limit);
        co_await qCoro(signal.get(), &DeadlineSignal::reached);
    }
    shared->signal.clear();
    co_return std::move(shared->result);
}
