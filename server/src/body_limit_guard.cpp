/*
 * Watches each incoming TCP connection's bytes ahead of the HTTP server. It refuses requests whose
 * body would exceed a byte limit, or whose head or chunked framing is malformed, before the server
 * parses them. GuardedTcpServer attaches a BodyLimitGuard to each accepted socket. The guard peeks
 * at new bytes without consuming them and walks a state machine: Head collects the request head,
 * Body counts a Content-Length body, and ChunkSize, ChunkData, ChunkEnd and Trailer follow chunked
 * encoding while totalling the chunk sizes. On refusal it detaches the socket's other readers,
 * writes its own JSON error with Connection: close, and drains input until the declared body has
 * gone or a 10-second timer aborts the socket.
 */
#include "body_limit_guard.h"

#include "common/clock.h"
#include "common/log.h"

#include <QJsonDocument>
#include <QJsonObject>

using namespace std::chrono_literals;

void GuardedTcpServer::incomingConnection(qintptr handle)
{
    auto *socket = new QTcpSocket(this);
    // A descriptor the socket cannot take is dropped, and no guard is created for it.
    if (!socket->setSocketDescriptor(handle)) {
        delete socket;
        return;
    }
    // Connected before the HTTP server takes the socket, so the guard sees each chunk first.
    new BodyLimitGuard(socket, m_limit);
    addPendingConnection(socket);
}

// The guard is parented to the socket, so it is destroyed together with it.
BodyLimitGuard::BodyLimitGuard(QTcpSocket *socket, qint64 limit) : QObject(socket), m_socket(socket), m_limit(limit)
{
    connect(socket, &QIODevice::readyRead, this, &BodyLimitGuard::onReadyRead);
}

void BodyLimitGuard::onReadyRead()
{
    // After a refusal the guard is the socket's only reader, so it discards input instead of
    // peeking at it.
    if (m_state == State::Rejected) {
        drain();
        return;
    }
    // The HTTP server reads everything on each readyRead (keeping it in a read transaction),
    // so what is available now is exactly what arrived since the last signal.
    feed(m_socket->peek(m_socket->bytesAvailable()));
}

void BodyLimitGuard::feed(const QByteArray &data)
{
    qsizetype pos = 0;
    // Each state consumes what it can from pos and may switch state, so one chunk of input can
    // finish one request and start the next.
    while (pos < data.size() && m_state != State::Rejected) {
        switch (m_state) {
        case State::Head:
            pos = startRequest(data, pos);
            break;
        case State::Body:
        case State::ChunkData: {
            // With m_remaining at 100 and 40 bytes available, 60 bytes are left and this chunk of
            // input ends. At zero, a plain body returns to Head, while chunk data moves on to
            // expect the line break after it.
            const qint64 take = std::min<qint64>(m_remaining, data.size() - pos);
            m_remaining -= take;
            pos += take;
            if (m_remaining == 0)
                m_state = m_state == State::Body ? State::Head : State::ChunkEnd;
            break;
        }
        case State::ChunkEnd:
        case State::ChunkSize:
        case State::Trailer: {
            // The line states gather bytes into m_line across reads until a newline arrives. A
            // line longer than maxHeadBytes is refused as malformed.
            const qsizetype eol = data.indexOf('\n', pos);
            const qsizetype end = eol < 0 ? data.size() : eol + 1;
            m_line.append(data.constData() + pos, end - pos);
            pos = end;
            if (m_line.size() > maxHeadBytes) {
                reject(400, "Bad Request", QStringLiteral("Malformed chunked body"));
                return;
            }
            if (eol < 0)
                break;
            const QByteArray line = m_line.trimmed();
            m_line.clear();
            // The line after chunk data is the terminator of that chunk; its content is not
            // checked.
            if (m_state == State::ChunkEnd) {
                m_state = State::ChunkSize;
            } else if (m_state == State::Trailer) {
                // Trailer lines are skipped until the empty line that ends the request, which also
                // resets the running body total.
                if (line.isEmpty()) {
                    m_state = State::Head;
                    m_bodyBytes = 0;
                }
            } else {
                bool ok = false;
                // Chunk extensions after ';' are dropped and the size is read in hex, so "1a;x"
                // gives 26.
                const qint64 size = line.split(';').value(0).trimmed().toLongLong(&ok, 16);
                if (!ok || size < 0) {
                    reject(400, "Bad Request", QStringLiteral("Malformed chunked body"));
                    return;
                }
                // The total over all chunks is held against the limit, so many small chunks cannot
                // add up past it.
                m_bodyBytes += size;
                if (m_bodyBytes > m_limit) {
                    reject(413, "Payload Too Large", QStringLiteral("The request body is larger than %1 MiB").arg(double(m_limit) / (1024 * 1024)));
                    return;
                }
                m_remaining = size;
                m_state = size == 0 ? State::Trailer : State::ChunkData;
            }
            break;
        }
        case State::Rejected:
            break;
        }
    }
}

qsizetype BodyLimitGuard::startRequest(const QByteArray &data, qsizetype pos)
{
    // The search restarts three bytes back, so a blank line split across two reads is still found.
    const qsizetype searchFrom = std::max<qsizetype>(0, m_line.size() - 3);
    m_line.append(data.constData() + pos, data.size() - pos);
    const qsizetype headEnd = m_line.indexOf("\r\n\r\n", searchFrom);
    if (headEnd < 0) {
        if (m_line.size() > maxHeadBytes)
            reject(431, "Request Header Fields Too Large", QStringLiteral("The request head is too large"));
        return data.size();
    }
    // Counts the bytes of this read that belong to the head. With 10 bytes kept from earlier and
    // the head ending at index 20, 24 - 10 = 14 bytes from pos are head.
    const qsizetype consumedHere = headEnd + 4 - (m_line.size() - (data.size() - pos));
    const QList<QByteArray> lines = m_line.left(headEnd).split('\n');
    m_line.clear();

    qint64 contentLength = 0;
    bool chunked = false;
    bool expectsContinue = false;
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QByteArray &l = lines.at(i);
        const qsizetype colon = l.indexOf(':');
        if (colon < 0)
            continue;
        const QByteArray name = l.left(colon).trimmed().toLower();
        const QByteArray value = l.mid(colon + 1).trimmed();
        if (name == "content-length") {
            bool ok = false;
            contentLength = value.toLongLong(&ok);
            if (!ok || contentLength < 0) {
                reject(400, "Bad Request", QStringLiteral("Invalid Content-Length"));
                return data.size();
            }
        } else if (name == "transfer-encoding" && value.toLower().contains("chunked")) {
            chunked = true;
        } else if (name == "expect" && value.toLower() == "100-continue") {
            expectsContinue = true;
        }
    }
    // Chunked encoding takes precedence over Content-Length; the chunk sizes are checked one by
    // one in feed.
    if (chunked) {
        m_state = State::ChunkSize;
        m_bodyBytes = 0;
    } else if (contentLength > m_limit) {
        // Everything from the start of this chunk up to the end of the declared body goes.
        m_drainLeft = pos + consumedHere + contentLength;
        reject(413, "Payload Too Large", QStringLiteral("The request body is larger than %1 MiB").arg(double(m_limit) / (1024 * 1024)));
        return data.size();
    } else {
        // A body within the limit is counted off in feed. A zero length stays in Head for the next
        // request on the connection.
        m_remaining = contentLength;
        m_state = contentLength > 0 ? State::Body : State::Head;
    }
    // The HTTP server does not answer "Expect: 100-continue"; clients such as curl would wait
    // a second before sending the body.
    if (expectsContinue && m_state != State::Rejected)
        m_socket->write("HTTP/1.1 100 Continue\r\n\r\n");
    return pos + consumedHere;
}

// Makes the refusal final for this connection. Status 413 keeps whatever m_drainLeft the caller
// set, so the declared body can still be read off before closing.
void BodyLimitGuard::reject(int status, const QByteArray &reason, const QString &message)
{
    if (status != 413)
        m_drainLeft = 0; // malformed framing: nothing sensible to wait for
    m_state = State::Rejected;
    // Take the connection away from the HTTP server: it must never parse this request.
    disconnect(m_socket, &QIODevice::readyRead, nullptr, nullptr);
    // Disconnecting every receiver also removed the guard's own slot, so the guard reconnects
    // itself as the only reader.
    connect(m_socket, &QIODevice::readyRead, this, &BodyLimitGuard::onReadyRead);
    logLine(lcServer, QStringLiteral("Refused a request from %1: %2 %3")
                .arg(m_socket->peerAddress().toString())
                .arg(status)
                .arg(QString::fromLatin1(reason)));

    const QByteArray body = QJsonDocument(QJsonObject{{QStringLiteral("status"), 0}, {QStringLiteral("message"), message}})
                                .toJson(QJsonDocument::Compact);
    m_socket->write("HTTP/1.1 " + QByteArray::number(status) + ' ' + reason
                    + "\r\nContent-Type: application/json\r\nContent-Length: " + QByteArray::number(body.size())
                    + "\r\nConnection: close\r\n\r\n" + body);
    m_socket->flush();

    // Read the rest of the body so the client sees the answer rather than a reset; give up
    // after a while if it keeps sending.
    m_closeTimer = new ClockTimer(this);
    m_closeTimer->setSingleShot(true);
    connect(m_closeTimer, &ClockTimer::timeout, m_socket, &QAbstractSocket::abort);
    m_closeTimer->start(10s);
    drain();
}

// Discards everything available. A read transaction the HTTP server left open is committed first,
// so that skip actually removes the bytes.
void BodyLimitGuard::drain()
{
    if (m_socket->isTransactionStarted())
        m_socket->commitTransaction();
    const qint64 dropped = m_socket->skip(m_socket->bytesAvailable());
    // m_drainLeft counts the bytes still owed by the refused request. Once it reaches zero or
    // below, disconnectFromHost closes after the written reply goes out. For refusals other than
    // 413 it is 0, so the first drain closes.
    if (m_drainLeft >= 0) {
        m_drainLeft -= std::max<qint64>(dropped, 0);
        if (m_drainLeft <= 0)
            m_socket->disconnectFromHost();
    }
}
