#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QString>

#include <optional>

// One kept upload on disk: a short header line, then the item's JSON object (the upload's members,
// images included, plus whatever else the item carries). The header names the upload without its
// images, and the body's length and digest, so start-up reads only headers and a cut or damaged
// file is told from a whole one.
struct OutboxHeader
{
    qint64 taskId = 0;
    qint64 timesheetId = 0;
    qint64 timeCaptured = 0;
    std::optional<qint64> sessionStartedAt;
    qint64 bodyBytes = 0;
    QByteArray bodyDigest; // SHA-256, hex
};

namespace OutboxItemFile {

constexpr qint64 maxHeaderBytes = 4096;

// The whole file for an item. Pure work on a copy: runs off the event loop.
QByteArray encode(const QJsonObject &item);

// The header, read from the start of the file alone; none (the reason in *error) when the header
// does not parse or the file is not as long as the header says.
std::optional<OutboxHeader> readHeader(const QString &path, QString *error);

// The whole item, checked against its header's length and digest.
std::optional<QJsonObject> readItem(const QString &path, QString *error);

} // namespace OutboxItemFile
