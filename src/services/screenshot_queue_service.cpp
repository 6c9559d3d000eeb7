#include "services/screenshot_queue_service.h"

#include "common/clock.h"
#include "common/json_text.h"
#include "common/log.h"
#include "services/api_service.h"
#include "services/pixvane_service.h"

#include <QMetaType>

#include <algorithm>

#include <chrono>
#include <exception>
#include <optional>

namespace {

QString logTime(const QDateTime &t)
{
    return formatLogValue(QVariant(t));
}

} // namespace

ScreenshotQueueService *ScreenshotQueueService::instance()
{
    static ScreenshotQueueService *theInstance = new ScreenshotQueueService;
    return theInstance;
}

ScreenshotQueueService::ScreenshotQueueService() = default;

void ScreenshotQueueService::initialize()
{
    if (m_timer)
        return;
    m_timer = new ClockTimer(this);
    m_timer->setInterval(std::chrono::seconds(1));
    connect(m_timer, &ClockTimer::timeout, this, [this] { QCoro::connect(processQueue(), this, [] {}); });
    m_timer->start();
}

QCoro::Task<> ScreenshotQueueService::queueScreenshot(ScreenshotUpload upload, QString captureMode, bool playSound,
                                                      bool isFirst, bool isLast)
{
    const QDateTime now = Clock::now();
    logLine(lcQueue, QStringLiteral("Queueing screenshot request at ") + logTime(now));
    if (isLast)
        m_endedSessions.insert({upload.taskId, upload.sessionStartedAt.value_or(-1)});
    m_queue.push_back(ScreenshotRequest{std::move(captureMode), std::move(upload), isFirst, playSound, now});
    co_return;
}

QCoro::Task<> ScreenshotQueueService::processQueue()
{
    if (m_isProcessing || m_queue.empty())
        co_return;
    m_isProcessing = true;
    const ScreenshotRequest request = m_queue.front();
    m_queue.pop_front();
    m_processing = request.upload;
    Outcome outcome = Outcome::Failed;
    try {
        outcome = co_await processRequest(request);
    } catch (const std::exception &e) {
        logLine(lcQueue, QStringLiteral("Error processing screenshot from queue: ") + QString::fromUtf8(e.what()));
    }
    m_processing.reset();
    if (outcome != Outcome::CaptureRetried && isLastOfEndedSession(request.upload))
        m_endedSessions.erase({request.upload.taskId, request.upload.sessionStartedAt.value_or(-1)});
    m_isProcessing = false;
    emit requestFinished(outcome);
}

QCoro::Task<ScreenshotQueueService::Outcome> ScreenshotQueueService::processRequest(const ScreenshotRequest &request)
{
    // Whole seconds, so 60.9 s still passes and 61 s does not. A request dropped as too old hands
    // its activity counts to the next one of its session; the last of a session has nobody to
    // hand them to, so it is taken late instead.
    if (request.queuedAt.secsTo(Clock::now()) > 60) {
        if (hasLaterRequestOfSession(request.upload)) {
            logLine(lcQueue, QStringLiteral("Skipping old screenshot request from ") + logTime(request.queuedAt));
            m_carried.carry(request.upload);
            co_return Outcome::TooOld;
        }
        logLine(lcQueue, QStringLiteral("Taking the old screenshot request from %1 late: no later request of its session carries its activity counts")
                    .arg(logTime(request.queuedAt)));
    }
    logLine(lcQueue, QStringLiteral("Processing screenshot request from queue"));
    logLine(lcQueue, QStringLiteral("Capture mode: ") + request.captureMode);

    QCoro::Task<std::optional<ScreenshotUpload>> capturing = m_captureDeadline.run(capture(request));
    std::optional<ScreenshotUpload> upload = co_await capturing;
    if (!upload) {
        const bool impossible = reportCaptureFailure();
        // The last request of an ended session has nobody to hand its counts (and those carried
        // to it) to: it is tried again while it is young enough to be taken, unless screenshots
        // are impossible in this session.
        if (!impossible && isLastOfEndedSession(request.upload) && request.queuedAt.secsTo(Clock::now()) <= 60) {
            logLine(lcQueue, QStringLiteral("The session's last screenshot is tried again at the next tick: no later request carries its activity counts"));
            m_queue.push_front(request);
            co_return Outcome::CaptureRetried;
        }
        // No screenshot, but the interval's counts go on with the next request of the session.
        m_carried.carry(request.upload);
        if (isLastOfEndedSession(request.upload)) {
            ScreenshotUpload lost = request.upload;
            lost.keystrokeCount = lost.mouseClickCount = lost.mouseMovementPixels = lost.idleTimeSeconds = lost.activeTimeSeconds = 0;
            m_carried.addTo(lost);
            logLine(lcQueue, QStringLiteral("No screenshot could be taken at the end of the session: its last activity counts (K:%1 C:%2 M:%3, "
                                            "idle %4 s, active %5 s) cannot be sent")
                                 .arg(lost.keystrokeCount).arg(lost.mouseClickCount).arg(lost.mouseMovementPixels)
                                 .arg(lost.idleTimeSeconds).arg(lost.activeTimeSeconds));
        }
        co_return Outcome::CaptureFailed;
    }
    m_carried.addTo(*upload);
    if (request.playSound)
        co_await PixvaneService::instance().playShutterSound();

    std::optional<QString> held;
    if (m_journal) {
        QCoro::Task<std::optional<QString>> holding = m_journal->hold(*upload);
        held = co_await holding;
    }
    logLine(lcQueue, QStringLiteral("Uploading screenshot from queue"));
    const ApiResult<UploadReceipt> result = co_await ApiService::uploadScreenshot(*upload);
    if (held) {
        QCoro::Task<> releasing = m_journal->release(*held, result.isSuccess());
        co_await releasing;
    }
    if (!result.isSuccess()) {
        logLine(lcQueue, QStringLiteral("Failed to upload screenshot: ") + formatLogValue(QVariant(result.message())));
        // Not retried here: kept for a later upload.
        if (!held)
            emit uploadFailed(*upload);
        co_return Outcome::UploadFailed;
    }
    logLine(lcQueue, QStringLiteral("Screenshot uploaded successfully from queue"));
    logLine(lcQueue, QStringLiteral("API response data: ") + formatLogValue(QVariant(result.answer().toVariantMap())));
    emit uploadSucceeded();
    learnTimesheet(request, *upload, result.value());
    co_return Outcome::Uploaded;
}

void ScreenshotQueueService::endSession(const ScreenshotUpload &upload)
{
    const bool pending = (m_processing && m_processing->taskId == upload.taskId && m_processing->sessionStartedAt == upload.sessionStartedAt)
                         || hasLaterRequestOfSession(upload);
    if (pending)
        m_endedSessions.insert({upload.taskId, upload.sessionStartedAt.value_or(-1)});
}

bool ScreenshotQueueService::isLastOfEndedSession(const ScreenshotUpload &upload) const
{
    return m_endedSessions.count({upload.taskId, upload.sessionStartedAt.value_or(-1)}) > 0 && !hasLaterRequestOfSession(upload);
}

bool ScreenshotQueueService::hasLaterRequestOfSession(const ScreenshotUpload &upload) const
{
    return std::any_of(m_queue.cbegin(), m_queue.cend(), [&upload](const ScreenshotRequest &r) {
        return r.upload.taskId == upload.taskId && r.upload.sessionStartedAt == upload.sessionStartedAt;
    });
}

// The request is a copy: a capture that overran its deadline goes on after the request's turn ended.
QCoro::Task<std::optional<ScreenshotUpload>> ScreenshotQueueService::capture(ScreenshotRequest request)
{
    ScreenshotUpload upload = request.upload;
    upload.captureMode = request.captureMode;
    if (request.captureMode == QLatin1String("individual")) {
        const std::optional<QList<MonitorImage>> captured = co_await PixvaneService::instance().captureAllMonitorsIndividually();
        if (!captured || captured->isEmpty()) {
            logLine(lcQueue, QStringLiteral("Failed to capture individual monitor screenshots"));
            co_return std::nullopt;
        }
        QList<int> numbers;
        for (const MonitorImage &m : *captured) {
            upload.screenshotImages.append(m.image);
            numbers.append(m.monitor);
        }
        upload.monitorNumbers = numbers;
        upload.activeMonitor = co_await PixvaneService::instance().getActiveMonitorIndex();
        logLine(lcQueue, QStringLiteral("Captured %1 individual monitor screenshots, active monitor: %2")
                    .arg(upload.screenshotImages.size()).arg(*upload.activeMonitor));
    } else if (request.captureMode == QLatin1String("active")) {
        const std::optional<MonitorImage> captured = co_await PixvaneService::instance().captureActiveMonitor();
        if (!captured) {
            logLine(lcQueue, QStringLiteral("Failed to capture active monitor screenshot"));
            co_return std::nullopt;
        }
        upload.screenshotImages.append(captured->image);
        upload.monitorNumbers = QList<int>{captured->monitor};
        upload.activeMonitor = captured->monitor;
        logLine(lcQueue, QStringLiteral("Captured active monitor screenshot (monitor %1)").arg(captured->monitor));
    } else {
        const std::optional<QByteArray> captured = co_await PixvaneService::instance().captureScreenshot();
        if (!captured) {
            logLine(lcQueue, QStringLiteral("Failed to capture screenshot"));
            co_return std::nullopt;
        }
        upload.screenshotImages.append(*captured);
        logLine(lcQueue, QStringLiteral("Screenshot captured, size: %1 characters").arg(captured->size()));
    }
    co_return upload;
}

void ScreenshotQueueService::learnTimesheet(const ScreenshotRequest &request, const ScreenshotUpload &upload,
                                            const UploadReceipt &receipt)
{
    // The first upload of a session creates the timesheet; if that one failed, a later upload
    // still sent with timesheet 0 is the one that tells us the id.
    if (!request.isFirst && upload.timesheetId != 0)
        return;
    if (request.isFirst)
        logLine(lcQueue, QStringLiteral("First screenshot uploaded, checking for timesheet_id..."));
    if (!receipt.namesTimesheet()) {
        if (request.isFirst)
            logLine(lcQueue, QStringLiteral("No timesheet_id found in API response for first screenshot"));
        return;
    }
    logLine(lcQueue, QStringLiteral("Found timesheet_id in response: ") + formatLogValue(receipt.timesheetId));
    const std::optional<qint64> timesheetId = receipt.timesheetIdNumber();
    if (!timesheetId) {
        logLine(lcQueue, QStringLiteral("Error processing screenshot from queue: \"timesheet_id\" must be an integer, got ")
                + formatLogValue(receipt.timesheetId));
        return;
    }
    logLine(lcQueue, QStringLiteral("Timesheet created with ID: %1").arg(*timesheetId));
    emit timesheetCreated(*timesheetId, upload);
}

bool ScreenshotQueueService::reportCaptureFailure()
{
    // Only a capture that is impossible in this session is worth telling the user about.
    const QString reason = PixvaneService::instance().lastCaptureError();
    if (!reason.isEmpty())
        emit captureUnavailable(reason);
    return !reason.isEmpty();
}
