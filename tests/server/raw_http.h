#pragma once

#include <QByteArray>
#include <QHostAddress>
#include <QTcpSocket>

// A raw TCP client for requests whose bytes are the point (framing, stalls, floods): sends
// exactly what it is given and reads the server's answers as they come. It may connect from
// another loopback address (127.0.0.2, ...) to play a second client.
class RawHttp
{
public:
    explicit RawHttp(quint16 port, const QHostAddress &from = QHostAddress::LocalHost, int connectTimeoutMs = 5000);

    bool connected() const { return m_socket.state() == QAbstractSocket::ConnectedState; }
    void send(const QByteArray &bytes);
    // Sends `count` bytes of filler without keeping them all in memory at once.
    void sendFiller(qint64 count);

    struct Answer
    {
        int status = 0; // 0: no whole answer arrived
        QByteArray head;
        QByteArray body;
        QByteArray header(const QByteArray &name) const;
    };
    // Waits for the next whole answer (skipping "100 Continue"), at most `timeoutMs`.
    Answer answer(int timeoutMs = 5000);
    // The next whole answer if it has arrived, without waiting.
    bool takeAnswer(Answer *out);
    // Waits until the server has closed the connection.
    bool waitClosed(int timeoutMs);
    bool closed() const { return m_closed; }

    QTcpSocket &socket() { return m_socket; }

private:
    bool parse(Answer *out);

    QTcpSocket m_socket;
    QByteArray m_in;
    bool m_closed = false;
};

// A whole POST request with the given body, framed by Content-Length.
QByteArray postRequest(const QByteArray &path, const QByteArray &body, const QByteArray &extraHeaders = {});
