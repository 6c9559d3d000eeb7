#pragma once

#include <QByteArray>
#include <QColor>
#include <QJsonObject>
#include <QString>

// Real PNG files and upload bodies for the server tests.
namespace ServerTestData {

QByteArray png(int width, int height, QColor colour = Qt::darkCyan);
QString pngBase64(int width = 4, int height = 3, QColor colour = Qt::darkCyan);

// One PNG chunk: length, type, data and CRC, so forged files fail only where they are meant to.
QByteArray pngChunk(const QByteArray &type, const QByteArray &data);
// An IHDR chunk for an 8-bit RGB image of the given size.
QByteArray pngHeader(quint32 width, quint32 height);
// The PNG signature.
QByteArray pngSignature();

// The PNG files anywhere under `dir`.
int pngFilesUnder(const QString &dir);

// A complete upload body with every required member, in the client's order.
QJsonObject uploadBody(qint64 taskId, qint64 timesheetId, qint64 totalSpentMins, qint64 timeCaptured);

} // namespace ServerTestData
