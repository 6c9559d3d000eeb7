#pragma once

#include <QJsonObject>
#include <QObject>
#include <QString>
#include <QVariantMap>

#include <QCoro/QCoroTask>

#include <deque>

#include "services/screenshot_request.h"
#include "services/screenshot_upload.h"

class ClockTimer;

// First-in first-out queue between the engine's decision to take a screenshot and the capture
// and upload, which take seconds. A one-second tick takes one request at a time.
class ScreenshotQueueService : public QObject
{
    Q_OBJECT
public:
    static ScreenshotQueueService *instance();

    void initialize(); // starts the one-second processing tick (once)
    QCoro::Task<> queueScreenshot(QVariantMap uploadData, QString captureMode, bool playSound);
    int queueLength() const { return int(_queue.size()); }

signals:
    // A timesheet id learnt from an upload answer: after the first upload of a session and after
    // every successful upload still sent with timesheet 0. The request's task id and capture time
    // come along so the receiver can refuse an id that belongs to an earlier session.
    void timesheetCreated(qint64 timesheetId, qint64 taskId, qint64 timeCaptured);
    // A failed upload, images included, so that it can be kept and sent again later instead of
    // being lost. Not retried here.
    void uploadFailed(const ScreenshotUpload &upload);
    // An upload reached the server: evidently it is back, so waiting uploads can follow.
    void uploadSucceeded();
    // A capture answered that screenshots are impossible in this desktop session (the capture
    // library's reason); nothing was uploaded for that request.
    void captureUnavailable(const QString &reason);

private:
    ScreenshotQueueService();
    QCoro::Task<> _processQueue();
    QCoro::Task<> _processRequest(const ScreenshotRequest &request);
    void _notifyTimesheetCreated(qint64 id, qint64 taskId, qint64 timeCaptured);
    void _reportCaptureFailure();

    std::deque<ScreenshotRequest> _queue;
    bool _isProcessing = false;
    ClockTimer *_timer = nullptr;
};
