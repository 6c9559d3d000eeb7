/*
 * Builds real PNG images and hand-made PNG pieces for the server tests, plus a complete
 * screenshot-upload JSON body. png draws a QImage filled with one colour and encodes it, pngBase64
 * wraps that for JSON, and uploadBody embeds one default 4 by 3 image. pngChunk, pngHeader and
 * pngSignature let a test put a PNG together byte by byte with correct lengths and checksums.
 * pngFilesUnder counts what the server stored on disk.
 */
#include "server_test_data.h"

#include <QBuffer>
#include <QDirIterator>
#include <QImage>
#include <QJsonArray>

namespace ServerTestData {

QByteArray png(int width, int height, QColor colour)
{
    // The image is opaque RGB32 filled with a single colour, so the encoded bytes depend only on
    // size and colour.
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(colour);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    // QBuffer writes the encoded PNG straight into bytes, with no temporary file.
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

QString pngBase64(int width, int height, QColor colour)
{
    return QString::fromLatin1(png(width, height, colour).toBase64());
}

QByteArray pngChunk(const QByteArray &type, const QByteArray &data)
{
    QByteArray out;
    // The length counts the data alone, written big-endian in four bytes; the type and the CRC are
    // not included.
    const quint32 length = quint32(data.size());
    for (int shift = 24; shift >= 0; shift -= 8)
        out.append(char((length >> shift) & 0xff));
    const QByteArray covered = type + data;
    // Standard CRC-32 as PNG uses it, computed bit by bit with the reflected polynomial over type
    // plus data but not the length, then inverted at the end.
    quint32 c = 0xffffffffu;
    for (char byte : covered) {
        c ^= static_cast<unsigned char>(byte);
        for (int k = 0; k < 8; ++k)
            c = (c & 1) ? 0xedb88320u ^ (c >> 1) : c >> 1;
    }
    c ^= 0xffffffffu;
    out += covered;
    for (int shift = 24; shift >= 0; shift -= 8)
        out.append(char((c >> shift) & 0xff));
    return out;
}

QByteArray pngHeader(quint32 width, quint32 height)
{
    QByteArray data;
    // Width then height, each as four big-endian bytes, ahead of the five fixed header bytes.
    for (quint32 v : {width, height})
        for (int shift = 24; shift >= 0; shift -= 8)
            data.append(char((v >> shift) & 0xff));
    data.append("\x08\x02\x00\x00\x00", 5);
    return pngChunk("IHDR", data);
}

QByteArray pngSignature()
{
    return QByteArray("\x89PNG\r\n\x1a\n", 8);
}

int pngFilesUnder(const QString &dir)
{
    QDirIterator it(dir, {QStringLiteral("*.png")}, QDir::Files, QDirIterator::Subdirectories);
    int n = 0;
    // Counts every matching regular file in all subdirectories; next() only moves the iterator on.
    for (; it.hasNext(); it.next())
        ++n;
    return n;
}

QJsonObject uploadBody(qint64 taskId, qint64 timesheetId, qint64 totalSpentMins, qint64 timeCaptured)
{
    // A timesheetId of 0 opens a new timesheet, hence "Timer started"; any other id gets "Activity
    // tracked".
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
