#include "upload_recorder.h"

#include "capture_settings.h"
#include "database.h"
#include "json_fields.h"
#include "organisation.h"
#include "common/clock.h"
#include "server_log.h"
#include "png_image.h"
#include "screenshot_store.h"
#include "time_ledger.h"
#include "upload_body.h"

#include <QCryptographicHash>
#include <QJsonDocument>
#include <QSqlQuery>

struct UploadRecorder::Upload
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
    QString contentHash;
};

namespace {

using Upload = UploadRecorder::Upload;

// Reads the body; answers a 400 for the first member that is missing or of the wrong type.
std::optional<Upload> readUpload(const UploadBody &body, qint64 now, ApiReply *failure)
{
    constexpr qint64 maxCount = UploadRecorder::maxCount;
    JsonFields f(body.members);
    Upload u;
    u.taskId = f.integer(QStringLiteral("task_id"), 1);
    u.timesheetId = f.integer(QStringLiteral("timesheet_id"));
    u.totalSpentMins = f.integer(QStringLiteral("total_spent_mins"), 0, maxCount);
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
    if (!body.hasImages || !body.imagesIsArray) {
        *failure = ApiReply::error(400, body.hasImages ? QStringLiteral("Member \"screenshot_image\" must be an array")
                                                       : QStringLiteral("Missing member \"screenshot_image\""));
        return std::nullopt;
    }

    const QList<QByteArrayView> &images = body.images;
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
    // The digest tells a repeat of this upload from another capture at the same second.
    QCryptographicHash digest(QCryptographicHash::Blake2b_256);
    for (qsizetype i = 0; i < images.size(); ++i) {
        auto image = PngImage::fromBase64(images.at(i));
        if (!image) {
            *failure = ApiReply::error(
                400, QStringLiteral("screenshot_image[%1] is not the base64 text of a PNG image").arg(i));
            return std::nullopt;
        }
        const quint64 size = quint64(image->bytes.size());
        digest.addData(QByteArrayView(reinterpret_cast<const char *>(&size), sizeof size));
        digest.addData(image->bytes);
        u.images << std::move(*image);
    }
    u.contentHash = QString::fromLatin1(digest.result().toHex());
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
    serverLog(QStringLiteral("Upload not recorded: %1").arg(error));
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

// The answer given to the same upload stored before: same user, task, capture time and images
// (uploads stored before digests were kept match on the first three).
std::optional<ApiReply> earlierAnswer(Database &db, qint64 userId, const Upload &upload, QString *error)
{
    auto q = db.run(QStringLiteral("SELECT u.id, u.answer, u.timesheet_id, u.tracked_minutes,"
                                   " (SELECT COUNT(*) FROM screenshots s WHERE s.upload_id = u.id)"
                                   " FROM uploads u WHERE u.user_id = ? AND u.task_id = ? AND u.time_captured = ?"
                                   " AND (u.content_hash = ? OR u.content_hash IS NULL) ORDER BY u.id LIMIT 1"),
                    {userId, upload.taskId, upload.timeCaptured, upload.contentHash}, error);
    if (!q || !q->next())
        return std::nullopt;
    const QJsonObject stored = QJsonDocument::fromJson(q->value(1).toString().toUtf8()).object();
    if (!stored.isEmpty())
        return ApiReply{200, stored, {}, false};
    // Stored before answers were kept: the same members, rebuilt.
    return answerFor(q->value(2).toLongLong(), q->value(0).toLongLong(), q->value(4).toInt(), q->value(3).toLongLong());
}

} // namespace

ApiReply UploadRecorder::record(qint64 userId, const QByteArray &body)
{
    ApiReply failure;
    const auto parsed = UploadBody::parse(body, &failure);
    if (!parsed)
        return failure;
    const qint64 now = Clock::currentMSecsSinceEpoch() / 1000;
    const auto upload = readUpload(*parsed, now, &failure);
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

    const auto settings = CaptureSettings(m_db).current(&error);
    if (!settings)
        return storageFailure(error);
    const qint64 cap = TimeLedger::capSeconds(settings->value(QStringLiteral("screenshot_time_interval")).toDouble(5));

    // Another server process on the same database may end this transaction to break a deadlock
    // between the two: the upload is then stored by running it again.
    for (int attempt = 1;; ++attempt) {
        const Outcome outcome = store(userId, *upload, cap, now);
        if (!outcome.transient || attempt == 3)
            return outcome.reply;
    }
}

UploadRecorder::Outcome UploadRecorder::store(qint64 userId, const Upload &upload, qint64 cap, qint64 now)
{
    QString error;
    const auto failed = [&] { return Outcome{storageFailure(error), m_db.lastFailureIsTransient()}; };
    if (const auto earlier = earlierAnswer(m_db, userId, upload, &error)) {
        serverLog(QStringLiteral("Upload of task %1 captured at %2 came again; answered as before")
                      .arg(upload.taskId)
                      .arg(upload.timeCaptured));
        return {*earlier, false};
    }
    if (!error.isEmpty())
        return failed();

    Transaction tx(m_db);
    if (!tx.begin(&error))
        return failed();

    qint64 timesheetId = upload.timesheetId;
    if (timesheetId == 0) {
        const auto id = m_db.insert(QStringLiteral("INSERT INTO timesheets (user_id, task_id, created_at, first_captured,"
                                                   " last_captured) VALUES (?, ?, ?, ?, ?)"),
                                    {userId, upload.taskId, now, upload.timeCaptured, upload.timeCaptured}, &error);
        if (!id)
            return failed();
        timesheetId = *id;
    } else {
        // Uploads of one timesheet are recounted one after the other, also across processes.
        auto q = m_db.run(QStringLiteral("SELECT user_id, task_id FROM timesheets WHERE id = ?")
                              + (m_db.isPostgres() ? QStringLiteral(" FOR UPDATE") : QString()),
                          {timesheetId}, &error);
        if (!q)
            return failed();
        if (!q->next())
            return {ApiReply::error(404, QStringLiteral("Unknown timesheet %1").arg(timesheetId)), false};
        if (q->value(0).toLongLong() != userId)
            return {ApiReply::error(403, QStringLiteral("Timesheet %1 is not yours").arg(timesheetId)), false};
        if (q->value(1).toLongLong() != upload.taskId)
            return {ApiReply::error(409, QStringLiteral("Timesheet %1 belongs to another task, not to task %2")
                                             .arg(timesheetId)
                                             .arg(upload.taskId)),
                    false};
    }

    // The database refuses a second copy of the same upload: one sent to another server process
    // at the same time ends here and is answered as the first.
    const auto uploadId = m_db.insert(
        QStringLiteral("INSERT INTO uploads (timesheet_id, user_id, task_id, content_hash, received_at, time_captured,"
                       " total_spent_mins, tracked_minutes, keystroke_count, mouseclick_count, mouse_movement_pixels,"
                       " active_app, active_window_title, active_url, idle_time_seconds, active_time_seconds, description,"
                       " capture_mode, active_monitor) VALUES (?, ?, ?, ?, ?, ?, ?, 0, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"
                       " ON CONFLICT (user_id, task_id, time_captured, content_hash) DO NOTHING"),
        {timesheetId, userId, upload.taskId, upload.contentHash, now, upload.timeCaptured, upload.totalSpentMins,
         upload.keystrokes, upload.clicks, upload.movement, upload.activeApp, upload.activeWindowTitle,
         upload.activeUrl ? QVariant(*upload.activeUrl) : QVariant(), upload.idleSeconds, upload.activeSeconds,
         upload.description, upload.captureMode ? QVariant(*upload.captureMode) : QVariant(),
         upload.activeMonitor ? QVariant(*upload.activeMonitor) : QVariant()},
        &error);
    if (!uploadId) {
        if (!error.isEmpty())
            return failed();
        tx.rollback();
        if (const auto earlier = earlierAnswer(m_db, userId, upload, &error))
            return {*earlier, false};
        error = error.isEmpty() ? QStringLiteral("a repeated upload was refused but not found") : error;
        return failed();
    }
    const auto credited = TimeLedger(m_db).recompute(timesheetId, userId, cap, *uploadId, &error);
    if (!credited)
        return failed();

    ScreenshotStore files(m_db.screenshotDir());
    for (int i = 0; i < upload.images.size(); ++i) {
        const PngImage &image = upload.images.at(i);
        const QString relative = ScreenshotStore::relativePath(userId, timesheetId, *uploadId, i);
        const QVariant monitor = upload.monitorNumbers.isEmpty() ? QVariant() : QVariant(upload.monitorNumbers.at(i));
        if (!files.write(relative, image.bytes, &error)
            || !m_db.run(QStringLiteral("INSERT INTO screenshots (upload_id, file_name, monitor_number, byte_size,"
                                        " width, height) VALUES (?, ?, ?, ?, ?, ?)"),
                         {*uploadId, relative, monitor, qint64(image.bytes.size()), image.width, image.height}, &error)) {
            files.discardWritten();
            return failed();
        }
    }
    const ApiReply answer = answerFor(timesheetId, *uploadId, int(upload.images.size()), *credited);
    if (!m_db.run(QStringLiteral("UPDATE uploads SET answer = ? WHERE id = ?"),
                  {QString::fromUtf8(QJsonDocument(answer.body).toJson(QJsonDocument::Compact)), *uploadId}, &error)) {
        files.discardWritten();
        return failed();
    }
    if (!tx.commit(&error)) {
        files.discardWritten();
        return failed();
    }
    files.keepWritten();
    return {answer, false};
}
