// The offline list: failed uploads kept on disk until the server takes them.
#include "services/notification_background_service.h"

#include "services/api_service.h"
#include "common/clock.h"
#include "common/json_text.h"
#include "common/log.h"
#include "services/screenshot_upload.h"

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

QCoro::Task<> NotificationBackgroundService::_loadOfflineQueue()
{
    _offlineQueue = _offlineStore.load();
    co_return;
}

QCoro::Task<> NotificationBackgroundService::_saveOfflineQueue()
{
    _offlineStore.save(_offlineQueue);
    co_return;
}

void NotificationBackgroundService::_startSync()
{
    QCoro::connect(_syncOfflineData(), this, [] {});
}

// Kept screenshots are tried again a minute after one is kept, and after each sync that still
// fails, after twice the previous wait (at most half an hour): a server that stays away costs
// little, one that comes back gets them soon.
void NotificationBackgroundService::_scheduleOfflineRetry(bool lastSyncFailed)
{
    if (_offlineQueue.isEmpty()) {
        if (_offlineRetryTimer)
            _offlineRetryTimer->stop();
        _offlineRetryDelay = kFirstRetry;
        return;
    }
    if (!_offlineRetryTimer) {
        _offlineRetryTimer = new ClockTimer(this);
        _offlineRetryTimer->setSingleShot(true);
        connect(_offlineRetryTimer, &ClockTimer::timeout, this, [this] {
            // Offline, the connectivity report that says online starts the sync.
            if (_isOnline)
                _startSync();
        });
    }
    if (lastSyncFailed) {
        _offlineRetryDelay = std::min(_offlineRetryDelay * 2, kLongestRetry);
        _offlineRetryTimer->start(_offlineRetryDelay);
    } else if (!_offlineRetryTimer->isActive()) {
        _offlineRetryTimer->start(_offlineRetryDelay);
    }
}

void NotificationBackgroundService::_onConnectivityChanged(const QList<ConnectionKind> &kinds)
{
    _isOnline = !kinds.contains(ConnectionKind::none);
    if (_isOnline)
        _startSync();
}

std::optional<qint64> NotificationBackgroundService::_sessionStartFor(qint64 taskId, qint64 timeCaptured) const
{
    for (auto it = _sessions.crbegin(); it != _sessions.crend(); ++it)
        if (it->first == taskId && timeCaptured >= it->second)
            return it->second;
    return std::nullopt;
}

void NotificationBackgroundService::_assignTimesheet(qint64 sessionStartSecs, qint64 taskId, qint64 timesheetId)
{
    bool changed = false;
    for (qsizetype i = 0; i < _offlineQueue.size(); ++i) {
        QJsonObject item = _offlineQueue.at(i).toObject();
        if (!item.contains(kSessionKey) || integerMember(item, kSessionKey) != sessionStartSecs
            || integerMember(item, kTaskKey) != taskId || integerMember(item, kTimesheetKey) != 0)
            continue;
        item.insert(kTimesheetKey, timesheetId);
        _offlineQueue.replace(i, item);
        changed = true;
    }
    if (changed)
        _offlineStore.save(_offlineQueue);
}

void NotificationBackgroundService::_onUploadFailed(QJsonObject item)
{
    const qint64 taskId = integerMember(item, kTaskKey);
    if (const std::optional<qint64> start = _sessionStartFor(taskId, integerMember(item, QStringLiteral("time_captured")))) {
        item.insert(kSessionKey, *start);
        // The session may have learnt its timesheet after this request was built.
        const bool running = _isTimerRunning && _currentTaskId == taskId && sessionStartTime
                             && sessionStartTime->toSecsSinceEpoch() == *start;
        if (running && _currentTimesheetId && *_currentTimesheetId != 0 && integerMember(item, kTimesheetKey) == 0)
            item.insert(kTimesheetKey, *_currentTimesheetId);
    }
    _offlineQueue.append(item);
    _offlineStore.save(_offlineQueue);
    logLine(lcEngine, QStringLiteral("Screenshot kept for a later upload (%1 waiting)").arg(_offlineQueue.size()));
    _scheduleOfflineRetry(false);
}

QCoro::Task<> NotificationBackgroundService::_syncOfflineData()
{
    // One sync at a time; a request that arrives meanwhile runs one more pass afterwards.
    if (_isSyncing) {
        _syncAgain = true;
        co_return;
    }
    _isSyncing = true;
    bool failed = false;
    do {
        _syncAgain = false;
        if (_offlineQueue.isEmpty())
            break;
        const qsizetype count = _offlineQueue.size();
        logLine(lcEngine, QStringLiteral("Syncing %1 offline screenshots...").arg(count));
        // Items are only ever appended while this waits, and only this sync removes any, so the
        // ones present now stay in front: position i walks them oldest first.
        qsizetype i = 0;
        qsizetype kept = 0;
        for (qsizetype n = 0; n < count; ++n) {
            const QJsonObject item = _offlineQueue.at(i).toObject();
            QString error;
            const std::optional<ScreenshotUpload> upload = ScreenshotUpload::fromJson(item, &error);
            if (!upload) {
                logLine(lcEngine, QStringLiteral("Error syncing offline item: ") + error);
                ++i;
                ++kept;
                continue;
            }
            const QVariantMap result = co_await ApiService::uploadScreenshot(*upload);
            if (!isExactlyTrue(result.value(QStringLiteral("success")))) {
                ++i;
                ++kept;
                continue;
            }
            _offlineQueue.removeAt(i);
            // The server opened a timesheet for this session: the rest of the session goes there.
            const QVariant id = result.value(QStringLiteral("data")).toMap().value(kTimesheetKey);
            if (upload->timesheetId == 0 && item.contains(kSessionKey) && id.canConvert<qint64>() && id.toLongLong() > 0)
            {
                _assignTimesheet(integerMember(item, kSessionKey), upload->taskId, id.toLongLong());
                _onTimesheetCreated(id.toLongLong(), upload->taskId, upload->timeCaptured);
            }
        }
        co_await _saveOfflineQueue();
        failed = kept > 0;
        if (kept > 0)
            logLine(lcEngine, QStringLiteral("%1 screenshots failed to sync").arg(kept));
        else
            logLine(lcEngine, QStringLiteral("All offline screenshots synced successfully"));
    } while (_syncAgain);
    _isSyncing = false;
    _scheduleOfflineRetry(failed);
}
