#pragma once

#include <QObject>
#include <QPointer>
#include <QStringList>

#include <QCoro/QCoroTask>

#include <chrono>

#include "services/outbox.h"
#include "services/outbox_sync.h"
#include "services/screenshot_upload.h"
#include "services/upload_journal.h"

class ClockTimer;

// Uploads the server did not take, kept in the outbox until it does. They are sent oldest first
// when asked (start-up, network back, another upload got through) and on their own a minute after
// one is kept, then after doubling waits (at most half an hour) while the server still refuses.
class OfflineUploads : public QObject, public UploadJournal
{
    Q_OBJECT
public:
    explicit OfflineUploads(QObject *parent = nullptr);

    // Opens the outbox without holding up the caller (start-up does not wait for 2,000 kept
    // uploads), then sends what it holds when online. The first call does it; later ones nothing.
    void load();
    bool isLoaded() const { return m_loaded; }
    void keep(const ScreenshotUpload &upload); // on disk at once (off the event loop)
    // The queue's uploads, on disk while they are sent.
    QCoro::Task<std::optional<QString>> hold(ScreenshotUpload upload) override;
    QCoro::Task<> release(QString held, bool accepted) override;
    void sync();                               // one sync at a time; a request meanwhile adds a pass
    int count() const { return int(m_outbox.size()) + m_keeping; } // with those being written
    void setOnline(bool online) { m_isOnline = online; }

    // The session (start, task) now has a timesheet: its kept uploads still at 0 take it.
    void assignTimesheet(qint64 sessionStartedAt, qint64 taskId, qint64 timesheetId);

    const Outbox &outbox() const { return m_outbox; }

signals:
    // A kept upload of a session without a timesheet got through and the server named one.
    void timesheetLearnt(qint64 timesheetId, const ScreenshotUpload &upload);
    void synced(int kept); // a pass over the outbox ended; `kept` of its uploads still wait
    void loaded();
    // Screenshots that could not be written to disk since the last that could (the list grows),
    // and why: they are held in memory until sent, and lost if the program ends first.
    void keepFailed(const QStringList &screenshots, const QString &reason);

private:
    void scheduleRetry(bool lastSyncFailed);

    Outbox m_outbox;
    OutboxSync m_sync;
    int m_keeping = 0; // uploads on their way to disk
    bool m_loadStarted = false;
    bool m_loaded = false;
    bool m_isOnline = true;
    QPointer<ClockTimer> m_retryTimer;
    std::chrono::milliseconds m_retryDelay = std::chrono::minutes(1);
};
