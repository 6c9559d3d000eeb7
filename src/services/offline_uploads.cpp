/*
 * Wraps an Outbox and its OutboxSync so that callers can keep, hold and release uploads without
 * waiting on disk work, and retries sending on a timer. keep and hold call load first, which opens
 * the outbox once and starts a sync when online with uploads waiting. The sync's finished signal
 * drives scheduleRetry: a pass with failures doubles the wait, and reaching zero uploads stops the
 * timer.
 */
#include "services/offline_uploads.h"

#include "common/clock.h"
#include "common/log.h"

namespace {
constexpr std::chrono::milliseconds kFirstRetry = std::chrono::minutes(1);
constexpr std::chrono::milliseconds kLongestRetry = std::chrono::minutes(30);
} // namespace

// m_sync is built on m_outbox, which is declared before it and so is constructed first; reordering
// the two member declarations would hand OutboxSync an outbox not yet constructed.
OfflineUploads::OfflineUploads(QObject *parent) : QObject(parent), m_sync(m_outbox)
{
    connect(&m_sync, &OutboxSync::timesheetCreated, this, &OfflineUploads::timesheetLearnt);
    connect(&m_sync, &OutboxSync::passEnded, this, &OfflineUploads::synced);
    // finished carries the number of uploads that failed in the pass; any failure doubles the
    // wait, and none leaves a running timer as it is.
    connect(&m_sync, &OutboxSync::finished, this, [this](int failed) { scheduleRetry(failed > 0); });
    connect(&m_outbox, &Outbox::keepFailed, this, &OfflineUploads::keepFailed);
}

void OfflineUploads::load()
{
    if (m_loadStarted)
        return;
    m_loadStarted = true;
    QCoro::connect(m_outbox.open(), this, [this](bool) {
        m_loaded = true;
        emit loaded();
        if (m_isOnline && count() > 0)
            sync();
    });
}

void OfflineUploads::keep(const ScreenshotUpload &upload)
{
    load(); // an upload kept before start-up opened the outbox waits for it
    // Raised before scheduleRetry so that count() already includes this upload and the timer
    // starts even while the outbox is still empty; it drops when the write settles, whether or not
    // it succeeded.
    ++m_keeping;
    scheduleRetry(false);
    QCoro::connect(m_outbox.keep(upload), this, [this](bool kept) {
        --m_keeping;
        if (kept)
            logLine(lcEngine, QStringLiteral("Screenshot kept for a later upload (%1 waiting)").arg(count()));
    });
}

QCoro::Task<std::optional<QString>> OfflineUploads::hold(ScreenshotUpload upload)
{
    load();
    QCoro::Task<std::optional<QString>> keeping = m_outbox.keepWhileSending(std::move(upload));
    co_return co_await keeping;
}

QCoro::Task<> OfflineUploads::release(QString held, bool accepted)
{
    QCoro::Task<> ending = m_outbox.sendingEnded(held, accepted);
    co_await ending;
    if (accepted)
        co_return;
    // A refused upload waits with the kept ones, so it is logged and may start the first wait.
    logLine(lcEngine, QStringLiteral("Screenshot kept for a later upload (%1 waiting)").arg(count()));
    scheduleRetry(false);
}

void OfflineUploads::assignTimesheet(qint64 sessionStartedAt, qint64 taskId, qint64 timesheetId)
{
    QCoro::connect(m_outbox.assignTimesheet(sessionStartedAt, taskId, timesheetId), this, [] {});
}

void OfflineUploads::sync()
{
    QCoro::connect(m_sync.sync(), this, [] {});
}

// A failed sync doubles the wait before the next try; a kept upload starts the first wait.
void OfflineUploads::scheduleRetry(bool lastSyncFailed)
{
    // Nothing waits: the timer stops and the next series of waits starts again from one minute.
    if (count() == 0) {
        if (m_retryTimer)
            m_retryTimer->stop();
        m_retryDelay = kFirstRetry;
        return;
    }
    if (!m_retryTimer) {
        m_retryTimer = new ClockTimer(this);
        m_retryTimer->setSingleShot(true);
        connect(m_retryTimer, &ClockTimer::timeout, this, [this] {
            // Offline, the connectivity report that says online starts the sync.
            if (m_isOnline)
                sync();
        });
    }
    if (lastSyncFailed) {
        // Waits run 1, 2, 4, 8, 16, then 30 minutes, because 32 is clamped to kLongestRetry; each
        // failure restarts the timer with the longer wait.
        m_retryDelay = std::min(m_retryDelay * 2, kLongestRetry);
        m_retryTimer->start(m_retryDelay);
    } else if (!m_retryTimer->isActive()) {
        m_retryTimer->start(m_retryDelay);
    }
}
