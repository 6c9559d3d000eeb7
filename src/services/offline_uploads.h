#pragma once

#include <QJsonArray>
#include <QObject>
#include <QPointer>

#include <QCoro/QCoroTask>

#include <chrono>

#include "services/offline_screenshot_store.h"
#include "services/screenshot_upload.h"

class ClockTimer;

// Uploads the server did not take, kept on disk until it does. They are sent oldest first when
// asked (start-up, network back, another upload got through) and on their own a minute after
// one is kept, then after doubling waits (at most half an hour) while the server still refuses.
class OfflineUploads : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;

    void load();                              // the stored list; once, at start-up
    void keep(const ScreenshotUpload &upload); // written to disk at once
    void sync();                              // one sync at a time; a request meanwhile adds a pass
    int count() const { return int(m_items.size()); }
    void setOnline(bool online) { m_isOnline = online; }

    // The session (start, task) now has a timesheet: its kept uploads still at 0 take it.
    void assignTimesheet(qint64 sessionStartedAt, qint64 taskId, qint64 timesheetId);

    const QJsonArray &items() const { return m_items; } // oldest first, as stored

signals:
    // A kept upload of a session without a timesheet got through and the server named one.
    void timesheetLearnt(qint64 timesheetId, const ScreenshotUpload &upload);
    void synced(int kept); // a pass over the list ended; `kept` of its uploads still wait

private:
    QCoro::Task<> runSync();
    void save();
    void scheduleRetry(bool lastSyncFailed);

    QJsonArray m_items;
    OfflineScreenshotStore m_store;
    bool m_isOnline = true;
    bool m_isSyncing = false;
    bool m_syncAgain = false;
    QPointer<ClockTimer> m_retryTimer;
    std::chrono::milliseconds m_retryDelay = std::chrono::minutes(1);
};
