#pragma once

#include <QObject>
#include <QString>

#include <QCoro/QCoroTask>

#include <deque>
#include <optional>
#include <set>
#include <utility>

#include "services/capture_deadline.h"
#include "services/carried_activity.h"
#include "services/screenshot_request.h"
#include "services/screenshot_upload.h"
#include "services/upload_journal.h"

class ClockTimer;

// First-in first-out queue between the engine's decision to take a screenshot and the capture
// and upload, which take seconds. A one-second tick takes one request at a time.
class ScreenshotQueueService : public QObject
{
    Q_OBJECT
public:
    // How one request ended.
    // CaptureRetried: the capture of a session's last request failed; it is tried again at the
    // next tick (nothing after it would carry its activity counts).
    enum class Outcome { Uploaded, UploadFailed, CaptureFailed, CaptureRetried, TooOld, Failed };
    Q_ENUM(Outcome)

    static ScreenshotQueueService *instance();

    void initialize(); // starts the one-second processing tick (once)
    // Queues the upload the engine filled; the capture adds the images and monitor members.
    // isLast: the session's final screenshot (its session ends with it).
    QCoro::Task<> queueScreenshot(ScreenshotUpload upload, QString captureMode, bool playSound, bool isFirst,
                                  bool isLast = false);
    // The session of this upload (task, start) has ended without a final screenshot: its last
    // queued request is its last.
    void endSession(const ScreenshotUpload &upload);
    // Activity counts of failed captures of this upload's session wait for a later request.
    bool carriesActivityFor(const ScreenshotUpload &upload) const { return m_carried.carriesFor(upload); }
    int queueLength() const { return int(m_queue.size()); }
    // Where each captured upload waits on disk while it is sent; none: nowhere (a failed upload
    // is only handed on through uploadFailed).
    void setJournal(UploadJournal *journal) { m_journal = journal; }

signals:
    // Every request taken out of the queue ends with exactly one of these.
    void requestFinished(ScreenshotQueueService::Outcome outcome);
    // A timesheet id learnt from an upload answer: after the first upload of a session and after
    // every successful upload still sent with timesheet 0. The upload tells whose session it is.
    void timesheetCreated(qint64 timesheetId, const ScreenshotUpload &upload);
    // A failed upload, images included, so that it can be kept and sent again later instead of
    // being lost; not for one the journal holds already. Not retried here.
    void uploadFailed(const ScreenshotUpload &upload);
    // An upload reached the server: evidently it is back, so waiting uploads can follow.
    void uploadSucceeded();
    // A capture answered that screenshots are impossible in this desktop session (the capture
    // library's reason); nothing was uploaded for that request.
    void captureUnavailable(const QString &reason);

private:
    ScreenshotQueueService();
    QCoro::Task<> processQueue();
    QCoro::Task<Outcome> processRequest(const ScreenshotRequest &request);
    // The request's upload with the images of its capture mode; none when the capture failed.
    QCoro::Task<std::optional<ScreenshotUpload>> capture(ScreenshotRequest request);
    bool hasLaterRequestOfSession(const ScreenshotUpload &upload) const;
    // The session has ended and this is its last request: nobody comes after it.
    bool isLastOfEndedSession(const ScreenshotUpload &upload) const;
    void learnTimesheet(const ScreenshotRequest &request, const ScreenshotUpload &upload, const UploadReceipt &receipt);
    bool reportCaptureFailure(); // true: screenshots are impossible in this session

    std::deque<ScreenshotRequest> m_queue;
    CarriedActivity m_carried;
    std::set<std::pair<qint64, qint64>> m_endedSessions; // task, session start (-1: unknown)
    std::optional<ScreenshotUpload> m_processing;        // the request taken out, as queued
    CaptureDeadline m_captureDeadline;
    UploadJournal *m_journal = nullptr;
    bool m_isProcessing = false;
    ClockTimer *m_timer = nullptr;
};
