/*
 * Encodes an outbox item as one compact JSON header line followed by the item's compact JSON body,
 * and reads it back in two ways. The header repeats the item's task, timesheet, capture time and
 * optional session start, and adds the body's byte count and SHA-256 hex digest. readHeader can
 * therefore index a file from its first bytes plus its size, while readItem reads the whole file
 * and checks length and digest before parsing the body. A header without the format marker or
 * these two body fields is refused.
 */
#include "services/outbox_item_file.h"

#include <QCryptographicHash>
#include <QFile>
#include <QJsonDocument>
#include <QJsonParseError>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const QString kFormatKey = QStringLiteral("quorvel_outbox");
constexpr int kFormat = 1;

qint64 integerOr(const QJsonObject &object, const QString &key, qint64 fallback)
{
    const QJsonValue v = object.value(key);
    // A key that is absent or not numeric gives the fallback.
    return v.isDouble() ? qint64(v.toDouble()) : fallback;
}

QByteArray digestOf(const QByteArray &body)
{
    return QCryptographicHash::hash(body, QCryptographicHash::Sha256).toHex();
}

std::optional<OutboxHeader> parseHeader(const QByteArray &line, QString *error)
{
    QJsonParseError parseError;
    const QJsonDocument doc = QJsonDocument::fromJson(line, &parseError);
    const QJsonObject o = doc.object();
    // The header must parse as an object, carry format 1, and state the body's size and digest;
    // anything else counts as foreign.
    if (parseError.error != QJsonParseError::NoError || !doc.isObject() || integerOr(o, kFormatKey, 0) != kFormat
        || !o.value(QStringLiteral("body_bytes")).isDouble() || !o.value(QStringLiteral("body_sha256")).isString()) {
        *error = QStringLiteral("the header is not an outbox header");
        return std::nullopt;
    }
    OutboxHeader h;
    h.taskId = integerOr(o, QStringLiteral("task_id"), 0);
    h.timesheetId = integerOr(o, QStringLiteral("timesheet_id"), 0);
    h.timeCaptured = integerOr(o, QStringLiteral("time_captured"), 0);
    // Set only when numeric, so a missing session start stays unset rather than 0.
    if (o.value(QStringLiteral("session_started_at")).isDouble())
        h.sessionStartedAt = integerOr(o, QStringLiteral("session_started_at"), 0);
    h.bodyBytes = integerOr(o, QStringLiteral("body_bytes"), -1);
    h.bodyDigest = o.value(QStringLiteral("body_sha256")).toString().toLatin1();
    return h;
}

} // namespace

namespace OutboxItemFile {

QByteArray encode(const QJsonObject &item)
{
    // The digest and byte count are taken from these exact bytes, which are written after the
    // header line.
    const QByteArray body = QJsonDocument(item).toJson(QJsonDocument::Compact);
    QJsonObject header{{kFormatKey, kFormat},
                       {QStringLiteral("task_id"), integerOr(item, QStringLiteral("task_id"), 0)},
                       {QStringLiteral("timesheet_id"), integerOr(item, QStringLiteral("timesheet_id"), 0)},
                       {QStringLiteral("time_captured"), integerOr(item, QStringLiteral("time_captured"), 0)},
                       {QStringLiteral("body_bytes"), body.size()},
                       {QStringLiteral("body_sha256"), QString::fromLatin1(digestOf(body))}};
    if (item.value(QStringLiteral("session_started_at")).isDouble())
        header.insert(QStringLiteral("session_started_at"), integerOr(item, QStringLiteral("session_started_at"), 0));
    // Compact JSON has no raw newlines, so the first '\n' in the file always ends the header.
    QByteArray file = QJsonDocument(header).toJson(QJsonDocument::Compact);
    file.reserve(file.size() + 1 + body.size());
    file.append('\n');
    file.append(body);
    return file;
}

std::optional<OutboxHeader> readHeader(const QString &path, QString *error)
{
    // Plain system calls: start-up reads thousands of these.
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        *error = QString::fromLocal8Bit(std::strerror(errno));
        return std::nullopt;
    }
    // At most maxHeaderBytes are read; a longer header line has no newline in the buffer and is
    // refused.
    char buffer[maxHeaderBytes];
    const ssize_t n = ::pread(fd, buffer, sizeof buffer, 0);
    struct stat st {};
    const bool stated = ::fstat(fd, &st) == 0;
    ::close(fd);
    // A failed read (n below zero) is treated as an empty start and ends in "no header line".
    const QByteArray start = QByteArray::fromRawData(buffer, n > 0 ? qsizetype(n) : 0);
    const qsizetype end = start.indexOf('\n');
    if (end < 0 || !stated) {
        *error = QStringLiteral("no header line");
        return std::nullopt;
    }
    std::optional<OutboxHeader> header = parseHeader(start.left(end), error);
    // The file size must equal the header line, its newline and the body. Example: a newline at
    // index 120 with bodyBytes 5000 needs a file of 5121 bytes, which catches a truncated write
    // without reading the body.
    if (header && qint64(st.st_size) != end + 1 + header->bodyBytes) {
        *error = QStringLiteral("%1 bytes of item where the header announces %2").arg(qint64(st.st_size) - end - 1).arg(header->bodyBytes);
        return std::nullopt;
    }
    return header;
}

std::optional<QJsonObject> readItem(const QString &path, QString *error)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        *error = file.errorString();
        return std::nullopt;
    }
    const QByteArray content = file.readAll();
    const qsizetype end = content.indexOf('\n');
    // A header line past maxHeaderBytes is refused.
    if (end < 0 || end > maxHeaderBytes) {
        *error = QStringLiteral("no header line");
        return std::nullopt;
    }
    const std::optional<OutboxHeader> header = parseHeader(content.left(end), error);
    if (!header)
        return std::nullopt;
    const QByteArray body = content.mid(end + 1);
    // Both digests are lowercase hex from toHex, so a byte comparison suffices; a length mismatch
    // is caught before any hashing.
    if (body.size() != header->bodyBytes || digestOf(body) != header->bodyDigest) {
        *error = QStringLiteral("the item does not match its header (cut short or damaged)");
        return std::nullopt;
    }
    QJsonParseError parseError;
    const QJsonDocument doc = QJsonDocument::fromJson(body, &parseError);
    if (parseError.error != QJsonParseError::NoError || !doc.isObject()) {
        *error = QStringLiteral("the item is not a JSON object");
        return std::nullopt;
    }
    return doc.object();
}

} // namespace OutboxItemFile
