#include "upload_recorder.h"

#include "capture_settings.h"
#include "database.h"
#include "json_fields.h"
#include "organisation.h"
#include "common/clock.h"
#include "common/log.h"
#include "png_image.h"
#include "screenshot_store.h"
#include "time_ledger.h"

#include <QJsonDocument>
#include <QSqlQuery>

namespace {

struct Upload
{
    qint64 taskId = 0;
    qint64 timesheetId = 0;
    qint64 totalSpentMins = 0;
    QList<PngImage> images;
    qint64 timeCaptured = 0;
    qint64 keystrokes = 0;
    qint64 clicks = 0;
    qint64 movement = 0;
    QString activeApp;
    QString activeWindowTitle;
    std::optional<QString> activeUrl;
    qint64 idleSeconds = 0;
    qint64 activeSeconds = 0;
    QString description;
    QList<qint64> monitorNumbers;
    std::optional<QString> captureMode;
    std::optional<qint64> activeMonitor;
};

// Reads the body; answers a 400 for the first member that is missing or of the wrong type.
std::optional<Upload> readUpload(const QJsonObject &body, qint64 now, ApiReply *failure)
{
    constexpr qint64 maxCount = UploadRecorder::maxCount;
    JsonFields f(body);
    Upload u;
    u.taskId = f.integer(QStringLiteral("task_id"), 1);
    u.timesheetId = f.integer(QStringLiteral("timesheet_id"));
    u.totalSpentMins = f.integer(QStringLiteral("total_spent_mins"), 0, maxCount);
    const QJsonArray images = f.array(QStringLiteral("screenshot_image"));
    // A capture from the future or from long ago would be credited to days nobody worked.
    u.timeCaptured = f.integer(QStringLiteral("time_captured"), now - UploadRecorder::maxAgeSeconds,
                               now + UploadRecorder::maxAheadSeconds);
    u.keystrokes = f.integer(QStringLiteral("keystroke_count"), 0, maxCount);
    u.clicks = f.integer(QStringLiteral("mouseclick_count"), 0, maxCount);
    u.movement = f.integer(QStringLiteral("mouse_movement_pixels"), 0, maxCount);
    u.activeApp = f.text(QStringLiteral("active_app"));
    u.activeWindowTitle = f.text(QStringLiteral("active_window_title"));
    u.activeUrl = f.nullableText(QStringLiteral("active_url"));
    u.idleSeconds = f.integer(QStringLiteral("idle_time_seconds"), 0, maxCount);
    u.activeSeconds = f.integer(QStringLiteral("active_time_seconds"), 0, maxCount);
    u.description = f.text(QStringLiteral("description"));
    const auto monitors = f.optionalArray(QStringLiteral("monitor_numbers"));
    u.captureMode = f.optionalText(QStringLiteral("capture_mode"));
    u.activeMonitor = f.optionalInteger(QStringLiteral("active_monitor"));
    if (f.failed()) {
        *failure = f.failure();
        return std::nullopt;
    }

    if (images.isEmpty()) {
        *failure = ApiReply::error(400, QStringLiteral("Member \"screenshot_image\" must hold at least one image"));
        return std::nullopt;
    }
    if (images.size() > UploadRecorder::maxImages) {
        *failure = ApiReply::error(413, QStringLiteral("Member \"screenshot_image\" holds %1 images; an upload may hold at most %2")
                                            .arg(images.size())
                                            .arg(UploadRecorder::maxImages));
        return std::nullopt;
    }
    for (qsizetype i = 0; i < images.size(); ++i) {
        const auto image = images.at(i).isString() ? PngImage::fromBase64(images.at(i).toString()) : std::nullopt;
        if (!image) {
            *failure = ApiReply::error(
                400, QStringLiteral("screenshot_image[%1] is not the base64 text of a PNG image").arg(i));
            return std::nullopt;
        }
        u.images << *image;
    }
    if (monitors) {
        if (monitors->size() != images.size()) {
            *failure = ApiReply::error(400, QStringLiteral("Member \"monitor_numbers\" must have one number per image"));
            return std::nullopt;
        }
        for (const QJsonValue &m : *monitors) {
            if (!JsonFields::isInteger(m) || m.toDouble() < 0) {
                *failure = ApiReply::error(400, QStringLiteral("Member \"monitor_numbers\" must hold whole numbers"));
                return std::nullopt;
            }
            u.monitorNumbers << qint64(m.toDouble());
        }
    }
    return u;
}

ApiReply storageFailure(const QString &error)
{
    logLine(lcServer, QStringLiteral("Upload not recorded: %1").arg(error));
    return ApiReply::error(500, QStringLiteral("The server could not record the upload"));
}

ApiReply answerFor(qint64 timesheetId, qint64 uploadId, int screenshots, qint64 trackedMinutes)
{
    return ApiReply::ok({{QStringLiteral("message"), QStringLiteral("Screenshot recorded")},
                         {QStringLiteral("timesheet_id"), timesheetId},
                         {QStringLiteral("upload_id"), uploadId},
                         {QStringLiteral("screenshots"), screenshots},
                         {QStringLiteral("tracked_minutes"), trackedMinutes}});
}

// The answer given to an upload already stored with this user, task and capture time.
std::optional<ApiReply> earlierAnswer(Database &db, qint64 userId, qint64 taskId, qint64 timeCaptured, QString *error)
{
    auto q = db.run(QStringLiteral("SELECT u.id, u.answer, u.timesheet_id, u.tracked_minutes,"
                                   " (SELECT COUNT(*) FROM screenshots s WHERE s.upload_id = u.id)"
                                   " FROM uploads u JOIN timesheets t ON t.id = u.timesheet_id"
                                   " WHERE t.user_id = ? AND t.task_id = ? AND u.time_captured = ? ORDER BY u.id LIMIT 1"),
                    {userId, taskId, timeCaptured}, error);
    if (!q || !q->next())
        return std::nullopt;
    const QJsonObject stored = QJsonDocument::fromJson(q->value(1).toString().toUtf8()).object();
    if (!stored.isEmpty())
        return ApiReply{200, stored, {}, false};
    // Stored before answers were kept: the same members, rebuilt.
    return answerFor(q->value(2).toLongLong(), q->value(0).toLongLong(), q->value(4).toInt(), q->value(3).toLongLong());
}

} // namespace

ApiReply UploadRecorder::record(qint64 userId, const QJsonObject &body)
{
    ApiReply failure;
    const qint64 now = Clock::currentMSecsSinceEpoch() / 1000;
    const auto upload = readUpload(body, now, &failure);
    if (!upload)
        return failure;

    QString error;
    Organisation org(m_db);
    const auto task = org.task(upload->taskId, &error);
    if (!error.isEmpty())
        return storageFailure(error);
    if (!task)
        return ApiReply::error(404, QStringLiteral("Unknown task %1").arg(upload->taskId));
    if (!org.isAssigned(userId, task->id, &error))
        return error.isEmpty() ? ApiReply::error(403, QStringLiteral("Task %1 is not assigned to you").arg(task->id))
                               : storageFailure(error);

    if (const auto earlier = earlierAnswer(m_db, userId, task->id, upload->timeCaptured, &error)) {
        logLine(lcServer, QStringLiteral("Upload of task %1 captured at %2 came again; answered as before")
                    .arg(task->id)
                    .arg(upload->timeCaptured));
        return *earlier;
    }
    if (!error.isEmpty())
        return storageFailure(error);

    const auto settings = CaptureSettings(m_db).current(&error);
    if (!settings)
        return storageFailure(error);
    const qint64 cap = TimeLedger::capSeconds(settings->value(QStringLiteral("screenshot_time_interval")).toDouble(5));

    Transaction tx(m_db);
    if (!tx.begin(&error))
        return storageFailure(error);

    qint64 timesheetId = upload->timesheetId;
    if (timesheetId == 0) {
        auto q = m_db.run(QStringLiteral("INSERT INTO timesheets (user_id, task_id, created_at, first_captured, last_captured)"
                                         " VALUES (?, ?, ?, ?, ?)"),
                          {userId, task->id, now, upload->timeCaptured, upload->timeCaptured}, &error);
        if (!q)
            return storageFailure(error);
        timesheetId = q->lastInsertId().toLongLong();
    } else {
        auto q = m_db.run(QStringLiteral("SELECT user_id, task_id FROM timesheets WHERE id = ?"), {timesheetId}, &error);
        if (!q)
            return storageFailure(error);
        if (!q->next())
            return ApiReply::error(404, QStringLiteral("Unknown timesheet %1").arg(timesheetId));
        if (q->value(0).toLongLong() != userId)
            return ApiReply::error(403, QStringLiteral("Timesheet %1 is not yours").arg(timesheetId));
        if (q->value(1).toLongLong() != task->id)
            return ApiReply::error(409, QStringLiteral("Timesheet %1 belongs to another task, not to task %2")
                                            .arg(timesheetId)
                                            .arg(task->id));
    }

    auto inserted = m_db.run(
        QStringLiteral("INSERT INTO uploads (timesheet_id, received_at, time_captured, total_spent_mins, tracked_minutes,"
                       " keystroke_count, mouseclick_count, mouse_movement_pixels, active_app, active_window_title,"
                       " active_url, idle_time_seconds, active_time_seconds, description, capture_mode, active_monitor)"
                       " VALUES (?, ?, ?, ?, 0, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"),
        {timesheetId, now, upload->timeCaptured, upload->totalSpentMins, upload->keystrokes, upload->clicks,
         upload->movement, upload->activeApp, upload->activeWindowTitle,
         upload->activeUrl ? QVariant(*upload->activeUrl) : QVariant(), upload->idleSeconds, upload->activeSeconds,
         upload->description, upload->captureMode ? QVariant(*upload->captureMode) : QVariant(),
         upload->activeMonitor ? QVariant(*upload->activeMonitor) : QVariant()},
        &error);
    if (!inserted)
        return storageFailure(error);
    const qint64 uploadId = inserted->lastInsertId().toLongLong();
    const auto credited = TimeLedger(m_db).recompute(timesheetId, cap, uploadId, &error);
    if (!credited)
        return storageFailure(error);

    ScreenshotStore files(m_db.screenshotDir());
    for (int i = 0; i < upload->images.size(); ++i) {
        const PngImage &image = upload->images.at(i);
        const QString relative = ScreenshotStore::relativePath(userId, timesheetId, uploadId, i);
        const QVariant monitor = upload->monitorNumbers.isEmpty() ? QVariant() : QVariant(upload->monitorNumbers.at(i));
        if (!files.write(relative, image.bytes, &error)
            || !m_db.run(QStringLiteral("INSERT INTO screenshots (upload_id, file_name, monitor_number, byte_size,"
                                        " width, height) VALUES (?, ?, ?, ?, ?, ?)"),
                         {uploadId, relative, monitor, qint64(image.bytes.size()), image.width, image.height}, &error)) {
            files.discardWritten();
            return storageFailure(error);
        }
    }
    const ApiReply answer = answerFor(timesheetId, uploadId, int(upload->images.size()), *credited);
    if (!m_db.run(QStringLiteral("UPDATE uploads SET answer = ? WHERE id = ?"),
                  {QString::fromUtf8(QJsonDocument(answer.body).toJson(QJsonDocument::Compact)), uploadId}, &error)) {
        files.discardWritten();
        return storageFailure(error);
    }
    if (!tx.commit(&error)) {
        files.discardWritten();
        return storageFailure(error);
    }
    files.keepWritten();
    return answer;
}
