#pragma once

#include <QObject>

#include <QCoro/QCoroTask>

#include <functional>

#include "services/api_result.h"
#include "services/screenshot_upload.h"

class Outbox;

// Sends the outbox's uploads to the server, oldest first and one at a time: each item is read
// from disk just before its upload and removed as soon as the server accepted it, so memory holds
// one item whatever the number kept, and a kill in the middle repeats nothing already accepted.
class OutboxSync : public QObject
{
    Q_OBJECT
public:
    using Upload = std::function<QCoro::Task<ApiResult<UploadReceipt>>(ScreenshotUpload)>;

    // By default uploads go through ApiService::uploadScreenshot.
    explicit OutboxSync(Outbox &outbox, Upload upload = {}, QObject *parent = nullptr);

    // One pass over the kept items; a request that comes while a pass runs makes one more pass
    // after it. One failing item never stops the others.
    QCoro::Task<> sync();
    bool isSyncing() const { return m_syncing; }

signals:
    // The server opened a timesheet for a session whose uploads were kept without one.
    void timesheetCreated(qint64 timesheetId, const ScreenshotUpload &upload);
    // After each pass: how many of its items still wait.
    void passEnded(int failed);
    // After the last pass of a sync.
    void finished(int failed);

private:
    QCoro::Task<qsizetype> pass(); // the items still waiting; -1: there was nothing to send

    Outbox &m_outbox;
    Upload m_upload;
    bool m_syncing = false;
    bool m_again = false;
};
