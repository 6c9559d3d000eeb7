#pragma once

#include <QByteArray>
#include <QObject>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>

class ClockTimer;

// Watches the bytes of one HTTP/1.1 connection before the HTTP server reads them, following
// request boundaries (Content-Length and chunked bodies). A request whose body is larger
// than the limit gets "413 Payload Too Large" before the body is buffered: the server never
// sees it, the rest of the body is read and thrown away, and the connection is closed.
class BodyLimitGuard : public QObject
{
    Q_OBJECT
public:
    BodyLimitGuard(QTcpSocket *socket, qint64 limit);

    static constexpr qint64 maxHeadBytes = 64 * 1024;

private:
    enum class State { Head, Body, ChunkSize, ChunkData, ChunkEnd, Trailer, Rejected };

    void onReadyRead();
    void feed(const QByteArray &data);
    qsizetype startRequest(const QByteArray &data, qsizetype pos);
    void reject(int status, const QByteArray &reason, const QString &message);
    void drain();

    QTcpSocket *m_socket;
    qint64 m_limit;
    State m_state = State::Head;
    QByteArray m_line;       // request head or chunk line collected so far
    qint64 m_remaining = 0;  // bytes left in the body or chunk
    qint64 m_bodyBytes = 0;  // chunked body so far
    qint64 m_drainLeft = -1; // after a rejection: body bytes still to discard, -1 unknown
    ClockTimer *m_closeTimer = nullptr;
};

// A TCP server whose connections carry a BodyLimitGuard from their first byte.
class GuardedTcpServer : public QTcpServer
{
    Q_OBJECT
public:
    explicit GuardedTcpServer(qint64 limit, QObject *parent = nullptr) : QTcpServer(parent), m_limit(limit) {}

protected:
    void incomingConnection(qintptr handle) override;

private:
    qint64 m_limit;
};
