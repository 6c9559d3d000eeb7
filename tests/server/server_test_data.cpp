#include "server_test_data.h"

#include <QBuffer>
#include <QImage>
#include <QJsonArray>

namespace ServerTestData {

QByteArray png(int width, int height, QColor colour)
{
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(colour);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

QString pngBase64(int width, int height, QColor colour)
{
    return QString::fromLatin1(png(width, height, colour).toBase64());
}

QJsonObject uploadBody(qint64 taskId, qint64 timesheetId, qint64 totalSpentMins, qint64 timeCaptured)
{
    return QJsonObject{{QStringLiteral("task_id"), taskId},
                       {QStringLiteral("timesheet_id"), timesheetId},
                       {QStringLiteral("total_spent_mins"), totalSpentMins},
                       {QStringLiteral("screenshot_image"), QJsonArray{pngBase64()}},
                       {QStringLiteral("time_captured"), timeCaptured},
                       {QStringLiteral("keystroke_count"), 12},
                       {QStringLiteral("mouseclick_count"), 3},
                       {QStringLiteral("mouse_movement_pixels"), 450},
                       {QStringLiteral("active_app"), QStringLiteral("editor")},
                       {QStringLiteral("active_window_title"), QStringLiteral("notes.txt - editor")},
                       {QStringLiteral("active_url"), QJsonValue::Null},
                       {QStringLiteral("idle_time_seconds"), 20},
                       {QStringLiteral("active_time_seconds"), 280},
                       {QStringLiteral("description"), timesheetId ? QStringLiteral("Activity tracked")
                                                                   : QStringLiteral("Timer started")}};
}

} // namespace ServerTestData
