/*
 * Drives one client TCP connection through a state machine. Head parses the request head, and
 * Admitting waits for the service's admit verdict. Body, or ChunkSize, ChunkData, ChunkDataEnd and
 * Trailer, collect the body. Handling waits for the answer, and Closing drains input after a final
 * answer. Buffered bytes beyond the first head's worth are reserved from a budget held by the
 * listener, and the connection's place under the listener's caps is given back once through
 * releaseSlot. One single-shot timer follows the state, and keep-alive connections return to Head
 * after each answer, possibly with a pipelined request already buffered.
 */
#include "http_connection.h"

#include "http_listener.h"
#include "log_text.h"
#include "common/clock.h"
#include "server_log.h"

#include <QJsonDocument>
#include <QPointer>
#include <QTcpSocket>

#include <sys/socket.h>

#include <cctype>
#include <cstring>

namespace {

// Also caps each read in onReadyRead, so one event-loop turn takes at most 256 KiB from a
// connection. resumeLater schedules the rest.
constexpr qint64 socketReadBuffer = 256 * 1024;
// The longest chunk-size or trailer line accepted, in bytes.
constexpr qsizetype maxChunkLine = 1024;

// Covers the statuses this server sends. Any other status gets the word "Status".
QByteArray reason(int status)
{
    switch (status) {
    case 100: return "Continue";
    case 200: return "OK";
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 408: return "Request Timeout";
    case 409: return "Conflict";
    case 413: return "Payload Too Large";
    case 429: return "Too Many Requests";
    case 431: return "Request Header Fields Too Large";
    case 500: return "Internal Server Error";
    case 503: return "Service Unavailable";
    default: return "Status";
    }
}

// A 10485760-byte limit reads "10 MiB", and 65536 reads "64 KiB". A limit that is not a whole
// number of units shows a fraction, such as 1.5 MiB.
QString tooLarge(qint64 limit)
{
    return limit >= 1024 * 1024 ? QStringLiteral("The request body is larger than %1 MiB").arg(double(limit) / (1024 * 1024))
                                : QStringLiteral("The request body is larger than %1 KiB").arg(double(limit) / 1024);
}

} // namespace

QByteArray HttpConnection::response(int status, const QByteArray &body,
                                    const QList<QPair<QByteArray, QByteArray>> &headers, bool close)
{
    // Every response declares a JSON body with its exact Content-Length and says whether the
    // connection closes. Extra headers follow, then the empty line and the body.
    QByteArray out = "HTTP/1.1 " + QByteArray::number(status) + ' ' + reason(status)
                     + "\r\nContent-Type: application/json\r\nContent-Length: " + QByteArray::number(body.size())
                     + (close ? "\r\nConnection: close" : "\r\nConnection: keep-alive");
    for (const auto &[name, value] : headers)
        out += "\r\n" + name + ": " + value;
    return out + "\r\n\r\n" + body;
}

HttpConnection::HttpConnection(QTcpSocket *socket, QString addressKey, HttpListener *listener)
    : QObject(listener), m_socket(socket), m_listener(listener), m_address(std::move(addressKey)),
      m_stateSince(Clock::currentMSecsSinceEpoch()), m_timer(new ClockTimer(this))
{
    // Reparented so the socket dies with the connection. Disconnection or any socket error deletes
    // the connection later.
    socket->setParent(this);
    // Unread bytes wait in the kernel, not in our memory, while a request is being answered.
    socket->setReadBufferSize(socketReadBuffer);
    m_timer->setSingleShot(true);
    connect(m_timer, &ClockTimer::timeout, this, &HttpConnection::onTimeout);
    connect(socket, &QIODevice::readyRead, this, &HttpConnection::onReadyRead);
    connect(socket, &QAbstractSocket::disconnected, this, &QObject::deleteLater);
    connect(socket, &QAbstractSocket::errorOccurred, this, &QObject::deleteLater);
    armTimer();
    // Bytes that arrived before these connections were made are handled now, since readyRead
    // announces only later arrivals.
    if (socket->bytesAvailable() > 0)
        onReadyRead();
}

HttpConnection::~HttpConnection()
{
    // Gives back any reservation still held and the slot. After closeAfterWriting both are already
    // zero or released, and releasing them again does nothing.
    m_listener->release(m_reserved);
    releaseSlot();
}

void HttpConnection::releaseSlot()
{
    // m_holdsSlot makes this idempotent, so the listener hears connectionClosed at most once per
    // connection.
    if (m_holdsSlot)
        m_listener->connectionClosed(m_address);
    m_holdsSlot = false;
}

void HttpConnection::setState(State state)
{
    m_state = state;
    m_stateSince = Clock::currentMSecsSinceEpoch();
}

qint64 HttpConnection::waitingForHeadSince() const
{
    // A connection that gave its slot back (closed to make room, its deletion still pending)
    // frees nothing more: several newcomers accepted in one turn must not all pick it.
    return m_state == State::Head && m_holdsSlot ? m_stateSince : -1;
}

void HttpConnection::makeRoom()
{
    // Only a connection waiting for a head gives way. An idle one is dropped without an answer.
    // One with a partial head, or one that has served nothing yet, gets a 503 with "Retry-After:
    // 1".
    if (m_state != State::Head)
        return;
    if (m_in.isEmpty() && m_served) {
        // Idle between requests: the client opens another when it needs one.
        releaseSlot();
        m_socket->abort();
        deleteLater();
        return;
    }
    refuse(503, QStringLiteral("The server is busy; try again shortly"));
}

void HttpConnection::armTimer()
{
    const HttpLimits &limits = m_listener->limits();
    switch (m_state) {
    case State::Head:
        // idleTimeout applies only after a served request with nothing buffered. A fresh
        // connection, or one with part of a head, gets headTimeout.
        m_timer->start(m_served && m_in.isEmpty() ? limits.idleTimeout : limits.headTimeout);
        break;
    case State::Body:
    case State::ChunkSize:
    case State::ChunkData:
    case State::ChunkDataEnd:
    case State::Trailer: {
        // Body states wait for whichever is shorter: bodyTimeout since the last bytes, or what is
        // left before the overall body deadline. With 30 s and 5 s left, the timer runs 5 s. Past
        // the deadline, left is 0 and the timer fires at once.
        const qint64 left = std::max<qint64>(0, m_bodyDeadline - Clock::currentMSecsSinceEpoch());
        m_timer->start(std::min(limits.bodyTimeout, std::chrono::milliseconds(left)));
        break;
    }
    case State::Admitting:
    case State::Handling:
        // No timeout while the service decides or answers.
        m_timer->stop();
        break;
    case State::Closing:
        // Waits briefly for the client to read the answer and close; then gives up.
        m_timer->start(limits.closeLinger);
        break;
    }
}

void HttpConnection::onTimeout()
{
    if (m_state == State::Closing) {
        m_socket->abort();
        deleteLater();
    } else if (m_state == State::Head && m_in.isEmpty() && m_served) {
        releaseSlot();
        m_socket->disconnectFromHost(); // an idle kept-alive connection
    } else {
        refuse(408, QStringLiteral("The request did not arrive in time"));
    }
}

qint64 HttpConnection::held() const
{
    // In Body the buffer is allocated at full length, so only m_filled bytes count. In the chunked
    // states m_body only grows, so its size counts.
    return m_in.size() + (m_state == State::Body ? m_filled : m_body.size());
}

bool HttpConnection::account()
{
    // The first head's worth of every connection is free (the connection caps bound it), so a
    // small request is served even while large bodies hold the whole budget.
    const qint64 want = std::max<qint64>(0, held() - m_listener->limits().maxHeadBytes);
    if (want > m_reserved) {
        if (!m_listener->reserve(want - m_reserved))
            return false;
    } else {
        m_listener->release(m_reserved - want);
    }
    m_reserved = want;
    return true;
}

bool HttpConnection::readBodyDirectly()
{
    // Straight from the socket into the body's place: no copy through an intermediate buffer.
    const qint64 n = m_socket->read(m_body.data() + m_filled, m_remaining);
    // Covers both nothing to read (0) and a read error (-1). A false answer ends the loop in
    // onReadyRead. dispatch ends it too, by leaving Body.
    if (n <= 0)
        return false;
    m_filled += n;
    m_remaining -= n;
    if (!account()) {
        refuse(503, QStringLiteral("The server is busy; try again shortly"));
        return false;
    }
    if (m_remaining == 0)
        dispatch();
    else
        armTimer();
    return true;
}

void HttpConnection::onReadyRead()
{
    if (m_state == State::Closing) {
        // After the final answer, incoming bytes are read and dropped.
        m_socket->skip(m_socket->bytesAvailable());
        return;
    }
    // While a head is being judged or a request answered, bytes stay in the socket. With the
    // bounded read buffer, the client is held back by TCP.
    if (m_state == State::Handling || m_state == State::Admitting)
        return;
    // The direct read is used only when nothing is buffered in m_in. Otherwise the buffered bytes
    // must go first to keep their order.
    if (m_state == State::Body && m_in.isEmpty()) {
        while (m_state == State::Body && m_socket->bytesAvailable() > 0 && readBodyDirectly()) {
        }
        return;
    }
    const QByteArray chunk = m_socket->read(socketReadBuffer);
    if (chunk.isEmpty())
        return;
    const bool wasIdle = m_state == State::Head && m_in.isEmpty();
    m_in.append(chunk);
    if (!account()) {
        refuse(503, QStringLiteral("The server is busy; try again shortly"));
        return;
    }
    // A head is timed from its first byte; a body from its last.
    if ((wasIdle && m_served) || m_state != State::Head)
        armTimer();
    process();
    resumeLater();
}

void HttpConnection::resumeLater()
{
    // Queued rather than looped, so other connections get a turn. Scheduled only when the current
    // state can take more bytes.
    if (m_state != State::Handling && m_state != State::Admitting && m_state != State::Closing
        && m_socket->bytesAvailable() > 0)
        QMetaObject::invokeMethod(this, &HttpConnection::onReadyRead, Qt::QueuedConnection);
}

void HttpConnection::process()
{
    // Each pass runs one state step and loops until a step needs more bytes or the connection
    // starts waiting or closing.
    while (m_state != State::Handling && m_state != State::Admitting && m_state != State::Closing) {
        switch (m_state) {
        case State::Head:
            if (!readHead())
                return;
            break;
        case State::Body: {
            if (m_in.isEmpty())
                return;
            // The take is capped at m_remaining, so bytes of a pipelined next request stay in
            // m_in.
            const qsizetype take = qsizetype(std::min<qint64>(m_remaining, m_in.size()));
            std::memcpy(m_body.data() + m_filled, m_in.constData(), size_t(take));
            m_in.remove(0, take);
            m_filled += take;
            m_remaining -= take;
            if (m_remaining > 0)
                return;
            dispatch();
            break;
        }
        case State::ChunkData: {
            if (m_in.isEmpty())
                return;
            const qsizetype take = qsizetype(std::min<qint64>(m_remaining, m_in.size()));
            m_body.append(m_in.constData(), take);
            m_in.remove(0, take);
            m_remaining -= take;
            if (m_remaining > 0)
                return;
            // Each chunk's data must be followed by CRLF before the next size line.
            m_state = State::ChunkDataEnd;
            break;
        }
        case State::ChunkDataEnd:
            if (m_in.size() < 2)
                return;
            if (!m_in.startsWith("\r\n")) {
                refuse(400, QStringLiteral("Malformed chunked body"));
                return;
            }
            m_in.remove(0, 2);
            m_state = State::ChunkSize;
            break;
        case State::ChunkSize: {
            QByteArray line;
            if (!readChunkLine(&line))
                return;
            // Chunk extensions after ';' are ignored.
            const QByteArray sizeText = line.left(line.indexOf(';') < 0 ? line.size() : line.indexOf(';'));
            // At most 15 hex digits, so the value fits a qint64. Signs, spaces and "0x" fail the
            // digit check.
            bool ok = !sizeText.isEmpty() && sizeText.size() <= 15;
            for (char c : sizeText)
                ok = ok && std::isxdigit(static_cast<unsigned char>(c));
            const qint64 size = ok ? sizeText.toLongLong(&ok, 16) : -1;
            if (!ok || size < 0) {
                refuse(400, QStringLiteral("Malformed chunked body"));
                return;
            }
            // Written as a subtraction so the sum cannot overflow. With a 64 KiB limit and 60 KiB
            // collected, an 8 KiB chunk is refused.
            if (size > m_bodyLimit - m_body.size()) {
                refuse(413, tooLarge(m_bodyLimit));
                return;
            }
            m_remaining = size;
            // A zero-size chunk ends the data. The trailer follows.
            m_state = size == 0 ? State::Trailer : State::ChunkData;
            break;
        }
        case State::Trailer: {
            QByteArray line;
            if (!readChunkLine(&line))
                return;
            // Trailer lines are discarded until the empty line that ends the request.
            if (line.isEmpty())
                dispatch();
            break;
        }
        case State::Admitting:
        case State::Handling:
        case State::Closing:
            return;
        }
        // Bytes move between m_in and m_body at each step, so the reservation is brought up to
        // date after every pass.
        if (m_state != State::Handling && m_state != State::Admitting && m_state != State::Closing && !account()) {
            refuse(503, QStringLiteral("The server is busy; try again shortly"));
            return;
        }
    }
}

bool HttpConnection::readChunkLine(QByteArray *line)
{
    bool bad = false;
    const qsizetype lf = m_in.indexOf('\n');
    // With no LF yet, the line is awaited unless more than maxChunkLine bytes are already
    // buffered. A complete line must end with CRLF, hold no other CR, and stay within
    // maxChunkLine. It is returned without its CRLF.
    if (lf < 0) {
        if (m_in.size() > maxChunkLine)
            refuse(400, QStringLiteral("Malformed chunked body"));
        return false;
    }
    bad = lf == 0 || m_in.at(lf - 1) != '\r' || lf > maxChunkLine;
    const QByteArray l = m_in.left(lf - 1);
    bad = bad || l.contains('\r');
    if (bad) {
        refuse(400, QStringLiteral("Malformed chunked body"));
        return false;
    }
    m_in.remove(0, lf + 1);
    *line = l;
    return true;
}

bool HttpConnection::readHead()
{
    const HttpLimits &limits = m_listener->limits();
    bool bad = false;
    // findEnd gives the position of the CRLFCRLF that ends the head, or a negative value while
    // that is missing.
    const qsizetype end = HttpHead::findEnd(m_in, m_scanFrom, &bad);
    if (bad) {
        refuse(400, QStringLiteral("Lines must end with CRLF"));
        return false;
    }
    // The limit counts the terminator. With maxHeadBytes 8192, a head ending at 8190 totals 8194
    // and gets a 431.
    if (end < 0 ? m_in.size() > limits.maxHeadBytes : end + 4 > limits.maxHeadBytes) {
        refuse(431, QStringLiteral("The request head is larger than %1 KiB").arg(limits.maxHeadBytes / 1024));
        return false;
    }
    if (end < 0) {
        // The next scan starts 3 bytes back, so a terminator split across two reads is still
        // found.
        m_scanFrom = std::max<qsizetype>(0, m_in.size() - 3);
        return false;
    }
    QString problem;
    const auto head = HttpHead::parse(m_in.left(end), &problem);
    m_in.remove(0, end + 4);
    m_scanFrom = 0;
    if (!head) {
        refuse(400, problem);
        return false;
    }
    m_head = *head;
    const qint64 length = m_head.contentLength.value_or(0);
    // Checks the listener's overall limit before admission. The route's own limit is applied later
    // in startBody.
    if (length > limits.maxBodyBytes) {
        refuse(413, tooLarge(limits.maxBodyBytes));
        return false;
    }
    m_body = QByteArray();
    m_filled = 0;
    // Requests with no body skip admission and go straight to handle.
    if (!m_head.chunked && length == 0) {
        dispatch();
        return true;
    }
    // The head is judged before a byte of the body is taken.
    setState(State::Admitting);
    armTimer();
    HttpRequest request;
    request.method = m_head.method;
    request.path = HttpHead::path(m_head.target).value_or(QString());
    request.headers = m_head.headers;
    request.peer = m_socket->peerAddress();
    // The QPointer turns a verdict for a connection already deleted (the client left) into
    // nothing.
    m_listener->service().admit(request, [self = QPointer<HttpConnection>(this)](const Admission &admission) {
        if (self)
            self->admitted(admission);
    });
    return true;
}

void HttpConnection::admitted(const Admission &admission)
{
    // A verdict that arrives once the connection has left Admitting is ignored.
    if (m_state != State::Admitting)
        return;
    if (admission.refusal) {
        // The body is never read: the answer goes out and the connection closes.
        setState(State::Handling);
        // The refusal is sent marked to close, so the connection goes to Closing after writing it.
        answer(admission.refusal->closing());
        return;
    }
    startBody(admission.maxBodyBytes);
    // Later, not from inside the admission's completion; what followed the head in the same
    // read goes first.
    QMetaObject::invokeMethod(this, [this] {
        process();
        resumeLater();
    }, Qt::QueuedConnection);
}

void HttpConnection::startBody(qint64 maxBodyBytes)
{
    const HttpLimits &limits = m_listener->limits();
    m_bodyLimit = std::min(maxBodyBytes, limits.maxBodyBytes);
    // A chunked body has no announced length, so its deadline is budgeted as if it would fill the
    // whole limit.
    const qint64 length = m_head.chunked ? m_bodyLimit : m_head.contentLength.value_or(0);
    if (length > m_bodyLimit) {
        refuse(413, tooLarge(m_bodyLimit));
        return;
    }
    const qint64 rate = std::max<qint64>(1, limits.minBodyBytesPerSecond);
    // With a 30 s bodyTimeout, 1 MiB at 64 KiB/s adds 1048576 * 1000 / 65536 = 16000 ms, so the
    // deadline is 46 s from now. The rate is at least 1, so the division is never by zero.
    m_bodyDeadline = Clock::currentMSecsSinceEpoch() + limits.bodyTimeout.count() + length * 1000 / rate;
    // Sent only after admission, so a client that waits for it never sends a refused body.
    if (m_head.expectContinue)
        m_socket->write("HTTP/1.1 100 Continue\r\n\r\n");
    if (m_head.chunked) {
        setState(State::ChunkSize);
    } else {
        // One buffer of the announced size: pages are only touched as the bytes arrive.
        m_body = QByteArray(length, Qt::Uninitialized);
        m_remaining = length;
        setState(State::Body);
    }
    armTimer();
}

void HttpConnection::dispatch()
{
    setState(State::Handling);
    armTimer();
    HttpRequest request;
    request.method = m_head.method;
    request.path = HttpHead::path(m_head.target).value_or(QString());
    request.headers = m_head.headers;
    // The body moves into the request and m_body is reset, but m_reserved is left as it is until
    // answer.
    request.body = std::move(m_body);
    request.peer = m_socket->peerAddress();
    m_body = QByteArray();
    m_filled = 0;
    // The request keeps its bytes counted until it is answered.
    m_listener->service().handle(request, [self = QPointer<HttpConnection>(this)](const ApiReply &reply) {
        if (self)
            self->answer(reply);
    });
}

void HttpConnection::answer(const ApiReply &reply)
{
    // A reply that arrives once the connection has left Handling is dropped.
    if (m_state != State::Handling)
        return;
    // The connection closes when the client did not ask for keep-alive or when the reply asks to
    // close.
    const bool close = !m_head.keepAlive || reply.closeConnection;
    m_socket->write(response(reply.status, QJsonDocument(reply.body).toJson(QJsonDocument::Compact), reply.headers, close));
    m_served = true;
    if (close) {
        closeAfterWriting();
        return;
    }
    setState(State::Head);
    // The body has gone, so this gives back its reservation and keeps only what m_in still holds.
    account();
    armTimer();
    // Later, not from inside the handler's completion: a pipelined request may follow.
    QMetaObject::invokeMethod(this, [this] {
        // Bytes already buffered may hold a pipelined request; bytes still in the socket follow
        // through onReadyRead.
        if (m_state == State::Head && !m_in.isEmpty())
            process();
        if (m_state != State::Handling && m_state != State::Admitting && m_state != State::Closing
            && m_socket->bytesAvailable() > 0)
            onReadyRead();
    }, Qt::QueuedConnection);
}

void HttpConnection::refuse(int status, const QString &message)
{
    // At most one final response goes out per connection.
    if (m_state == State::Closing)
        return;
    // The log line carries the peer address and status, never the message or any request data.
    serverLog(QStringLiteral("Refused a request from %1: %2 %3")
                  .arg(m_socket->peerAddress().toString())
                  .arg(status)
                  .arg(QString::fromLatin1(reason(status))));
    const QByteArray body = QJsonDocument(QJsonObject{{QStringLiteral("status"), 0}, {QStringLiteral("message"), message}})
                                .toJson(QJsonDocument::Compact);
    QList<QPair<QByteArray, QByteArray>> headers;
    if (status == 503)
        headers.append(qMakePair(QByteArray("Retry-After"), QByteArray("1")));
    m_socket->write(response(status, body, headers, true));
    closeAfterWriting();
}

void HttpConnection::closeAfterWriting()
{
    setState(State::Closing);
    // Buffers are dropped and the reservation returned before the answer is even out.
    m_in = QByteArray();
    m_body = QByteArray();
    m_filled = 0;
    m_listener->release(m_reserved);
    m_reserved = 0;
    // Its place under the caps is free now, whatever the client does with the answer.
    releaseSlot();
    armTimer();
    // Close our side once the answer is out, and keep reading (and dropping) what the client
    // still sends, so the answer is not lost to a reset.
    auto shutdownWhenWritten = [this] {
        // Half-closes once the answer is fully written, sending FIN while the read side stays
        // open. Meanwhile onReadyRead keeps dropping input, and the closeLinger timer aborts the
        // connection if the client lingers.
        if (m_socket->bytesToWrite() == 0 && m_socket->state() == QAbstractSocket::ConnectedState)
            ::shutdown(int(m_socket->socketDescriptor()), SHUT_WR);
    };
    connect(m_socket, &QIODevice::bytesWritten, this, shutdownWhenWritten);
    m_socket->flush();
    shutdownWhenWritten();
    // Drains whatever already arrived, since in Closing onReadyRead only skips bytes.
    onReadyRead();
}
