/*
 * Implements RawHttp on one QTcpSocket. Outgoing bytes are written exactly as given. Incoming
 * bytes pile up in m_in, through readyRead or through the reads in answer, takeAnswer and
 * waitClosed. parse cuts whole answers off the front of that buffer, so answers come back in
 * arrival order whichever call is used.
 */
#include "raw_http.h"

#include <QTest>

RawHttp::RawHttp(quint16 port, const QHostAddress &from, int connectTimeoutMs)
{
    QObject::connect(&m_socket, &QAbstractSocket::disconnected, [this] { m_closed = true; });
    QObject::connect(&m_socket, &QIODevice::readyRead, [this] { m_in += m_socket.readAll(); });
    if (from != QHostAddress::LocalHost)
        m_socket.bind(from);
    m_socket.connectToHost(QHostAddress::LocalHost, port);
    // The outcome is not checked here; callers use connected().
    m_socket.waitForConnected(connectTimeoutMs);
}

void RawHttp::send(const QByteArray &bytes)
{
    m_socket.write(bytes);
    m_socket.flush();
}

void RawHttp::sendFiller(qint64 count)
{
    const QByteArray block(1024 * 1024, ' ');
    // Writes in blocks of at most 1 MiB, e.g. 2.5 MiB goes out as 1, 1 and 0.5 MiB, and stops
    // early if the server closes.
    while (count > 0 && connected()) {
        const qint64 n = std::min<qint64>(count, block.size());
        m_socket.write(block.constData(), n);
        count -= n;
        // Let the kernel take it before the next block: the test holds at most a few MiB.
        while (m_socket.bytesToWrite() > 4 * block.size() && connected())
            m_socket.waitForBytesWritten(1000);
    }
    m_socket.flush();
}

QByteArray RawHttp::Answer::header(const QByteArray &name) const
{
    for (const QByteArray &line : head.split('\n')) {
        const qsizetype colon = line.indexOf(':');
        // Split lines still end in \r, which trimmed removes; the name match ignores case and the
        // first match wins.
        if (colon > 0 && line.left(colon).trimmed().compare(name, Qt::CaseInsensitive) == 0)
            return line.mid(colon + 1).trimmed();
    }
    return {};
}

bool RawHttp::parse(Answer *out)
{
    for (;;) {
        const qsizetype end = m_in.indexOf("\r\n\r\n");
        if (end < 0)
            return false;
        const QByteArray head = m_in.left(end);
        // Interim 100 Continue heads are dropped, and the loop looks for the next head.
        if (head.startsWith("HTTP/1.1 100")) {
            m_in.remove(0, end + 4);
            continue;
        }
        Answer a;
        a.head = head;
        // In "HTTP/1.1 200 OK" the three characters from offset 9 are "200".
        a.status = head.mid(9, 3).toInt();
        // A missing Content-Length reads as 0, so the answer is taken as a head with no body.
        const qint64 length = a.header("Content-Length").toLongLong();
        // With the body still incomplete, m_in is left untouched so a later call can retry.
        if (m_in.size() < end + 4 + length)
            return false;
        a.body = m_in.mid(end + 4, length);
        m_in.remove(0, end + 4 + length);
        *out = a;
        return true;
    }
}

RawHttp::Answer RawHttp::answer(int timeoutMs)
{
    Answer a;
    QTest::qWaitFor([&] {
        m_in += m_socket.readAll();
        return parse(&a) || m_closed;
    }, timeoutMs);
    // After a timeout or a close, one more parse catches an answer that arrived with the close;
    // otherwise status stays 0.
    if (!a.status)
        parse(&a);
    return a;
}

bool RawHttp::takeAnswer(Answer *out)
{
    m_in += m_socket.readAll();
    return parse(out);
}

bool RawHttp::waitClosed(int timeoutMs)
{
    return QTest::qWaitFor([&] {
        m_in += m_socket.readAll();
        return m_closed;
    }, timeoutMs);
}

QByteArray postRequest(const QByteArray &path, const QByteArray &body, const QByteArray &extraHeaders)
{
    // extraHeaders must end each of its lines with \r\n, since Content-Length follows it directly.
    return "POST " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\n" + extraHeaders
           + "Content-Length: " + QByteArray::number(body.size()) + "\r\n\r\n" + body;
}
