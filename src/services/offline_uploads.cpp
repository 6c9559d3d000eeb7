#include "services/offline_uploads.h"

#include "common/clock.h"
#include "common/log.h"
#include "services/api_service.h"

namespace {

const QString kSessionKey = QStringLiteral("session_started_at");
const QString kTimesheetKey = QStringLiteral("timesheet_id");
const QString kTaskKey = QStringLiteral("task_id");
constexpr std::chrono::milliseconds kFirstRetry = std::chrono::minutes(1);
constexpr std::chrono::milliseconds kLongestRetry = std::chrono::minutes(30);

qint64 integerMember(const QJsonObject &item, const QString &key)
{
    return qint64(item.value(key).toDouble());
}

} // namespace

void OfflineUploads::load()
{
    m_items = m_store.load();
}

void OfflineUploads::save()
{
    m_store.save(m_items);
}

void OfflineUploads::keep(const ScreenshotUpload &upload)
{
    m_items.append(upload.toJson(ScreenshotUpload::Members::Stored).toObject());
    save();
    logLine(lcEngine, QStringLiteral("Screenshot kept for a later upload (%1 waiting)").arg(m_items.size()));
    scheduleRetry(false);
}

void OfflineUploads::assignTimesheet(qint64 sessionStartedAt, qint64 taskId, qint64 timesheetId)
{
    bool changed = false;
    for (qsizetype i = 0; i < m_items.size(); ++i) {
        QJsonObject item = m_items.at(i).toObject();
        if (!item.contains(kSessionKey) || integerMember(item, kSessionKey) != sessionStartedAt
            || integerMember(item, kTaskKey) != taskId || integerMember(item, kTimesheetKey) != 0)
            continue;
        item.insert(kTimesheetKey, timesheetId);
        m_items.replace(i, item);
        changed = true;
    }
    if (changed)
        save();
}

void OfflineUploads::sync()
{
    QCoro::connect(runSync(), this, [] {});
}

// A failed sync doubles the wait before the next try; a kept upload starts the first wait.
void OfflineUploads::scheduleRetry(bool lastSyncFailed)
{
    if (m_items.isEmpty()) {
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
        m_retryDelay = std::min(m_retryDelay * 2, kLongestRetry);
        m_retryTimer->start(m_retryDelay);
    } else if (!m_retryTimer->isActive()) {
        m_retryTimer->start(m_retryDelay);
    }
}

QCoro::Task<> OfflineUploads::runSync()
{
    if (m_isSyncing) {
        m_syncAgain = true;
        co_return;
    }
    m_isSyncing = true;
    qsizetype kept = 0;
    do {
        m_syncAgain = false;
        kept = 0;
        if (m_items.isEmpty())
            break;
        const qsizetype count = m_items.size();
        logLine(lcEngine, QStringLiteral("Syncing %1 offline screenshots...").arg(count));
        // Items are only ever appended while this waits, and only this sync removes any, so the
        // ones present now stay in front: position i walks them oldest first.
        qsizetype i = 0;
        for (qsizetype n = 0; n < count; ++n) {
            QString error;
            const std::optional<ScreenshotUpload> upload = ScreenshotUpload::fromJson(m_items.at(i).toObject(), &error);
            if (!upload) {
                logLine(lcEngine, QStringLiteral("Error syncing offline item: ") + error);
                ++i;
                ++kept;
                continue;
            }
            const QVariantMap result = co_await ApiService::uploadScreenshot(*upload);
            if (result.value(QStringLiteral("success")) != QVariant(true)) {
                ++i;
                ++kept;
                continue;
            }
            m_items.removeAt(i);
            // The server opened a timesheet for this session: the rest of the session goes there.
            const QVariant id = result.value(QStringLiteral("data")).toMap().value(kTimesheetKey);
            if (upload->timesheetId == 0 && upload->sessionStartedAt && id.canConvert<qint64>() && id.toLongLong() > 0) {
                assignTimesheet(*upload->sessionStartedAt, upload->taskId, id.toLongLong());
                emit timesheetLearnt(id.toLongLong(), *upload);
            }
        }
        save();
        if (kept > 0)
            logLine(lcEngine, QStringLiteral("%1 screenshots failed to sync").arg(kept));
        else
            logLine(lcEngine, QStringLiteral("All offline screenshots synced successfully"));
        emit synced(int(kept));
    } while (m_syncAgain);
    m_isSyncing = false;
    scheduleRetry(kept > 0);
}
