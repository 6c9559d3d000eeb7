#include "services/screenshot_queue_service.h"

#include "services/api_service.h"
#include "common/clock.h"
#include "common/json_text.h"
#include "common/log.h"
#include "services/pixvane_service.h"
#include "services/screenshot_upload.h"

#include <QJsonArray>
#include <QMetaType>

#include <chrono>
#include <exception>
#include <optional>
#include <stdexcept>

namespace {

// Reads the request's values with the types the upload needs; a value of another type is an
// error of the whole request.
class UploadDataReader
{
public:
    explicit UploadDataReader(const QVariantMap &data) : m_data(data) {}

    qint64 integer(const char *key) const
    {
        const QVariant v = m_data.value(QLatin1String(key));
        switch (v.typeId()) {
        case QMetaType::Int:
        case QMetaType::UInt:
        case QMetaType::Long:
        case QMetaType::ULong:
        case QMetaType::LongLong:
        case QMetaType::ULongLong:
            return v.toLongLong();
        default:
            throw std::runtime_error(typeError(key, "an integer", v));
        }
    }

    qint64 integerOrZero(const char *key) const
    {
        return isNull(key) ? 0 : integer(key);
    }

    QString text(const char *key) const
    {
        const QVariant v = m_data.value(QLatin1String(key));
        if (v.typeId() != QMetaType::QString)
            throw std::runtime_error(typeError(key, "a text", v));
        return v.toString();
    }

    std::optional<QString> textOrNull(const char *key) const
    {
        if (isNull(key))
            return std::nullopt;
        return text(key);
    }

    bool isTrue(const char *key) const
    {
        const QVariant v = m_data.value(QLatin1String(key));
        return v.typeId() == QMetaType::Bool && v.toBool();
    }

private:
    bool isNull(const char *key) const
    {
        const QVariant v = m_data.value(QLatin1String(key));
        return !v.isValid() || v.isNull();
    }

    static std::string typeError(const char *key, const char *wanted, const QVariant &v)
    {
        const char *got = v.isValid() ? v.typeName() : "nothing";
        return std::string("\"") + key + "\" must be " + wanted + ", got " + (got ? got : "unknown");
    }

    const QVariantMap &m_data;
};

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
    if (_timer)
        return;
    _timer = new ClockTimer(this);
    _timer->setInterval(std::chrono::seconds(1));
    connect(_timer, &ClockTimer::timeout, this, [this] { QCoro::connect(_processQueue(), this, [] {}); });
    _timer->start();
}

QCoro::Task<> ScreenshotQueueService::queueScreenshot(QVariantMap uploadData, QString captureMode, bool playSound)
{
    const QDateTime now = Clock::now();
    logLine(lcQueue, QStringLiteral("Queueing screenshot request at ") + logTime(now));
    _queue.push_back(ScreenshotRequest{std::move(captureMode), std::move(uploadData), playSound, now});
    co_return;
}

QCoro::Task<> ScreenshotQueueService::_processQueue()
{
    if (_isProcessing || _queue.empty())
        co_return;
    _isProcessing = true;
    const ScreenshotRequest request = _queue.front();
    _queue.pop_front();
    try {
        co_await _processRequest(request);
    } catch (const std::exception &e) {
        logLine(lcQueue, QStringLiteral("Error processing screenshot from queue: ") + QString::fromUtf8(e.what()));
    }
    _isProcessing = false;
}

QCoro::Task<> ScreenshotQueueService::_processRequest(const ScreenshotRequest &request)
{
    // Whole seconds, so 60.9 s still passes and 61 s does not.
    if (request.queuedAt.secsTo(Clock::now()) > 60) {
        logLine(lcQueue, QStringLiteral("Skipping old screenshot request from ") + logTime(request.queuedAt));
        co_return;
    }
    logLine(lcQueue, QStringLiteral("Processing screenshot request from queue"));
    logLine(lcQueue, QStringLiteral("Capture mode: ") + request.captureMode);

    QStringList images;
    std::optional<QList<int>> monitorNumbers;
    std::optional<int> activeMonitor;
    if (request.captureMode == QLatin1String("individual")) {
        const std::optional<QList<MonitorImage>> captured = co_await PixvaneService::instance().captureAllMonitorsIndividually();
        if (!captured || captured->isEmpty()) {
            logLine(lcQueue, QStringLiteral("Failed to capture individual monitor screenshots"));
            _reportCaptureFailure();
            co_return;
        }
        QList<int> numbers;
        for (const MonitorImage &m : *captured) {
            images.append(m.image);
            numbers.append(m.monitor);
        }
        monitorNumbers = numbers;
        activeMonitor = co_await PixvaneService::instance().getActiveMonitorIndex();
        logLine(lcQueue, QStringLiteral("Captured %1 individual monitor screenshots, active monitor: %2")
                    .arg(images.size()).arg(*activeMonitor));
    } else if (request.captureMode == QLatin1String("active")) {
        const std::optional<MonitorImage> captured = co_await PixvaneService::instance().captureActiveMonitor();
        if (!captured) {
            logLine(lcQueue, QStringLiteral("Failed to capture active monitor screenshot"));
            _reportCaptureFailure();
            co_return;
        }
        images.append(captured->image);
        monitorNumbers = QList<int>{captured->monitor};
        activeMonitor = captured->monitor;
        logLine(lcQueue, QStringLiteral("Captured active monitor screenshot (monitor %1)").arg(captured->monitor));
    } else {
        const std::optional<QString> captured = co_await PixvaneService::instance().captureScreenshot();
        if (!captured) {
            logLine(lcQueue, QStringLiteral("Failed to capture screenshot"));
            _reportCaptureFailure();
            co_return;
        }
        images.append(*captured);
        logLine(lcQueue, QStringLiteral("Screenshot captured, size: %1 characters").arg(captured->size()));
    }

    if (request.playSound)
        co_await PixvaneService::instance().playShutterSound();

    logLine(lcQueue, QStringLiteral("Uploading screenshot from queue"));
    const UploadDataReader data(request.uploadData);
    ScreenshotUpload upload;
    upload.taskId = data.integer("task_id");
    upload.timesheetId = data.integerOrZero("timesheet_id");
    upload.totalSpentMins = data.integer("total_spent_mins");
    upload.screenshotImages = std::move(images);
    upload.timeCaptured = data.integer("time_captured");
    upload.keystrokeCount = data.integer("keystroke_count");
    upload.mouseClickCount = data.integer("mouseclick_count");
    upload.mouseMovementPixels = data.integer("mouse_movement_pixels");
    upload.activeApp = data.text("active_app");
    upload.activeWindowTitle = data.text("active_window_title");
    upload.activeUrl = data.textOrNull("active_url");
    upload.idleTimeSeconds = data.integer("idle_time_seconds");
    upload.activeTimeSeconds = data.integer("active_time_seconds");
    upload.description = data.text("description");
    if (monitorNumbers && !monitorNumbers->isEmpty())
        upload.monitorNumbers = monitorNumbers;
    upload.captureMode = request.captureMode;
    upload.activeMonitor = activeMonitor;
    const bool isFirst = data.isTrue("is_first");

    const QVariantMap result = co_await ApiService::uploadScreenshot(upload);
    if (result.value(QStringLiteral("success")) != QVariant(true)) {
        logLine(lcQueue, QStringLiteral("Failed to upload screenshot: ")
                + formatLogValue(result.value(QStringLiteral("message"))));
        // Not retried here: the engine keeps it in its offline list when it listens.
        emit uploadFailed(upload);
        co_return;
    }
    const QVariant answer = result.value(QStringLiteral("data"));
    logLine(lcQueue, QStringLiteral("Screenshot uploaded successfully from queue"));
    logLine(lcQueue, QStringLiteral("API response data: ") + formatLogValue(answer));
    emit uploadSucceeded();

    // The first upload of a session creates the timesheet; if that one failed, a later upload
    // still sent with timesheet 0 is the one that tells us the id.
    if (!isFirst && upload.timesheetId != 0)
        co_return;
    if (isFirst)
        logLine(lcQueue, QStringLiteral("First screenshot uploaded, checking for timesheet_id..."));
    const QVariant id = answer.toMap().value(QStringLiteral("timesheet_id"));
    if (!id.isValid() || id.isNull()) {
        if (isFirst)
            logLine(lcQueue, QStringLiteral("No timesheet_id found in API response for first screenshot"));
        co_return;
    }
    logLine(lcQueue, QStringLiteral("Found timesheet_id in response: ") + formatLogValue(id));
    // JSON numbers may arrive as reals; only a whole number is an id.
    qint64 timesheetId = 0;
    if (id.typeId() == QMetaType::Double && id.toDouble() == double(qint64(id.toDouble())))
        timesheetId = qint64(id.toDouble());
    else
        timesheetId = UploadDataReader(answer.toMap()).integer("timesheet_id");
    _notifyTimesheetCreated(timesheetId, upload.taskId, upload.timeCaptured);
}

void ScreenshotQueueService::_reportCaptureFailure()
{
    // Only a capture that is impossible in this session is worth telling the user about.
    const QString reason = PixvaneService::instance().lastCaptureError();
    if (!reason.isEmpty())
        emit captureUnavailable(reason);
}

void ScreenshotQueueService::_notifyTimesheetCreated(qint64 id, qint64 taskId, qint64 timeCaptured)
{
    logLine(lcQueue, QStringLiteral("Timesheet created with ID: %1").arg(id));
    emit timesheetCreated(id, taskId, timeCaptured);
}
