#pragma once

#include <QCoro/QCoroTask>

#include <chrono>
#include <memory>
#include <optional>

#include "common/log.h"
#include "platform/deadline.h"

// Captures with a time limit: a display that froze or went away answers nothing, and the queue must
// go on. The capture library takes one call at a time, so while a capture that overran is still
// out, later ones fail at once instead of waiting behind it.
class CaptureDeadline
{
public:
    static constexpr std::chrono::seconds limit{30};

    // The capture's result; none when it failed, did not end in time, or an earlier one is still out.
    template<typename T>
    QCoro::Task<std::optional<T>> run(QCoro::Task<std::optional<T>> capture)
    {
        if (*m_outstanding) {
            logLine(lcQueue, QStringLiteral("Capture skipped: an earlier capture has not returned (the display may be gone)"));
            co_return std::nullopt;
        }
        *m_outstanding = true;
        QCoro::Task<std::optional<T>> watched = watch(std::move(capture), m_outstanding);
        QCoro::Task<std::optional<std::optional<T>>> waiting = awaitWithin(std::move(watched), limit);
        std::optional<std::optional<T>> result = co_await waiting;
        if (!result) {
            logLine(lcQueue, QStringLiteral("Capture did not finish within %1 seconds (the display may be gone)").arg(limit.count()));
            co_return std::nullopt;
        }
        co_return std::move(*result);
    }
    bool isCaptureOutstanding() const { return *m_outstanding; }

private:
    template<typename T>
    static QCoro::Task<std::optional<T>> watch(QCoro::Task<std::optional<T>> capture, std::shared_ptr<bool> outstanding)
    {
        std::optional<T> result = co_await capture;
        *outstanding = false;
        co_return result;
    }

    std::shared_ptr<bool> m_outstanding = std::make_shared<bool>(false);
};
