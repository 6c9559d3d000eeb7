#include "services/screenshot_upload.h"

#include <QJsonArray>

#include "services/server_values.h"

namespace {

// Reads members of one object, remembering the first one that is missing or mistyped.
class MemberReader
{
public:
    explicit MemberReader(const QJsonObject &object) : m_object(object) {}

    qint64 integer(const char *key)
    {
        const QJsonValue v = m_object.value(QLatin1String(key));
        const double d = v.toDouble();
        if (!v.isDouble() || d != double(qint64(d)))
            fail(key, "an integer");
        return qint64(d);
    }
    QString text(const char *key)
    {
        const QJsonValue v = m_object.value(QLatin1String(key));
        if (!v.isString())
            fail(key, "a string");
        return v.toString();
    }
    std::optional<QString> textOrNull(const char *key)
    {
        if (m_object.value(QLatin1String(key)).isNull())
            return std::nullopt;
        return text(key);
    }
    QList<QByteArray> texts(const char *key)
    {
        QList<QByteArray> list;
        const QJsonValue v = m_object.value(QLatin1String(key));
        if (!v.isArray())
            fail(key, "an array of strings");
        for (const QJsonValue &e : v.toArray()) {
            if (!e.isString())
                fail(key, "an array of strings");
            list.append(e.toString().toUtf8());
        }
        return list;
    }
    bool has(const char *key) const
    {
        const QJsonValue v = m_object.value(QLatin1String(key));
        return !v.isUndefined() && !v.isNull();
    }
    QList<int> integers(const char *key)
    {
        QList<int> list;
        for (const QJsonValue &e : m_object.value(QLatin1String(key)).toArray()) {
            const double d = e.toDouble();
            if (!e.isDouble() || d != double(int(d)))
                fail(key, "an array of integers");
            list.append(int(d));
        }
        if (!m_object.value(QLatin1String(key)).isArray())
            fail(key, "an array of integers");
        return list;
    }
    const QString &error() const { return m_error; }

private:
    void fail(const char *key, const char *wanted)
    {
        if (m_error.isEmpty())
            m_error = QStringLiteral("member \"%1\" is missing or not %2").arg(QLatin1String(key), QLatin1String(wanted));
    }

    const QJsonObject &m_object;
    QString m_error;
};

} // namespace

OrderedJsonObject ScreenshotUpload::toJson(Members members) const
{
    QJsonArray images;
    for (const QByteArray &image : screenshotImages)
        images.append(QString::fromUtf8(image));
    OrderedJsonObject o;
    o.insert(QStringLiteral("task_id"), QJsonValue(taskId))
        .insert(QStringLiteral("timesheet_id"), QJsonValue(timesheetId))
        .insert(QStringLiteral("total_spent_mins"), QJsonValue(totalSpentMins))
        .insert(QStringLiteral("screenshot_image"), images)
        .insert(QStringLiteral("time_captured"), QJsonValue(timeCaptured))
        .insert(QStringLiteral("keystroke_count"), QJsonValue(keystrokeCount))
        .insert(QStringLiteral("mouseclick_count"), QJsonValue(mouseClickCount))
        .insert(QStringLiteral("mouse_movement_pixels"), QJsonValue(mouseMovementPixels))
        .insert(QStringLiteral("active_app"), activeApp)
        .insert(QStringLiteral("active_window_title"), activeWindowTitle)
        .insert(QStringLiteral("active_url"), activeUrl ? QJsonValue(*activeUrl) : QJsonValue(QJsonValue::Null))
        .insert(QStringLiteral("idle_time_seconds"), QJsonValue(idleTimeSeconds))
        .insert(QStringLiteral("active_time_seconds"), QJsonValue(activeTimeSeconds))
        .insert(QStringLiteral("description"), description);
    if (members == Members::Stored) {
        if (sessionStartedAt)
            o.insert(QStringLiteral("session_started_at"), QJsonValue(*sessionStartedAt));
        return o;
    }
    if (monitorNumbers) {
        QJsonArray numbers;
        for (int n : *monitorNumbers)
            numbers.append(n);
        o.insert(QStringLiteral("monitor_numbers"), numbers);
    }
    if (captureMode)
        o.insert(QStringLiteral("capture_mode"), *captureMode);
    if (activeMonitor)
        o.insert(QStringLiteral("active_monitor"), *activeMonitor);
    return o;
}

std::optional<ScreenshotUpload> ScreenshotUpload::fromJson(const QJsonObject &object, QString *error)
{
    MemberReader r(object);
    ScreenshotUpload u;
    u.taskId = r.integer("task_id");
    u.timesheetId = r.integer("timesheet_id");
    u.totalSpentMins = r.integer("total_spent_mins");
    u.screenshotImages = r.texts("screenshot_image");
    u.timeCaptured = r.integer("time_captured");
    u.keystrokeCount = r.integer("keystroke_count");
    u.mouseClickCount = r.integer("mouseclick_count");
    u.mouseMovementPixels = r.integer("mouse_movement_pixels");
    u.activeApp = r.text("active_app");
    u.activeWindowTitle = r.text("active_window_title");
    u.activeUrl = r.textOrNull("active_url");
    u.idleTimeSeconds = r.integer("idle_time_seconds");
    u.activeTimeSeconds = r.integer("active_time_seconds");
    u.description = r.text("description");
    if (r.has("monitor_numbers"))
        u.monitorNumbers = r.integers("monitor_numbers");
    if (r.has("capture_mode"))
        u.captureMode = r.text("capture_mode");
    if (r.has("active_monitor"))
        u.activeMonitor = int(r.integer("active_monitor"));
    if (r.has("session_started_at"))
        u.sessionStartedAt = r.integer("session_started_at");
    if (!r.error().isEmpty()) {
        if (error)
            *error = r.error();
        return std::nullopt;
    }
    return u;
}

std::optional<qint64> UploadReceipt::timesheetIdNumber() const
{
    if (!timesheetId.isDouble())
        return std::nullopt;
    return ServerValues::id(timesheetId);
}

std::optional<UploadReceipt> UploadReceipt::fromJson(const QJsonObject &answer, QString *)
{
    return UploadReceipt{answer.value(QStringLiteral("timesheet_id"))};
}
