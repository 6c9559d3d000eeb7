#pragma once

#include <QByteArray>
#include <QColor>
#include <QJsonObject>
#include <QString>

// Real PNG files and upload bodies for the server tests.
namespace ServerTestData {

QByteArray png(int width, int height, QColor colour = Qt::darkCyan);
QString pngBase64(int width = 4, int height = 3, QColor colour = Qt::darkCyan);

// A complete upload body with every required member, in the client's order.
QJsonObject uploadBody(qint64 taskId, qint64 timesheetId, qint64 totalSpentMins, qint64 timeCaptured);

} // namespace ServerTestData
