#pragma once

#include "api_reply.h"
#include "http_head.h"

#include <QObject>

class ClockTimer;
class HttpListener;
class QTcpSocket;

// One client connection: reads each request head and body itself (so the limits count exactly
// what is read), answers framing it cannot read unambiguously with 400, hands whole requests to
// the listener's handler one at a time, writes the answers and keeps the connection alive
// between requests. Stalled requests time out; a refused connection is closed after its answer.
class HttpConnection : public QObject
{
    Q_OBJECT
public:
    HttpConnection(QTcpSocket *socket, HttpListener *listener);
    ~HttpConnection() override;

    static QByteArray response(int status, const QByteArray &body, const QList<QPair<QByteArray, QByteArray>> &headers,
                               bool close);

private:
    enum class State { Head, Body, ChunkSize, ChunkData, ChunkDataEnd, Trailer, Handling, Closing };

    void onReadyRead();
    void process();
    bool readHead();
    bool readChunkLine(QByteArray *line);
    void dispatch();
    void answer(const ApiReply &reply);
    void refuse(int status, const QString &message);
    void closeAfterWriting();
    void onTimeout();
    bool account();
    void armTimer();

    QTcpSocket *m_socket;
    HttpListener *m_listener;
    QString m_address;
    State m_state = State::Head;
    QByteArray m_in;   // read, not yet taken: a head so far, or what follows the current request
    QByteArray m_body; // the body of the current request so far
    qint64 m_reserved = 0;
    qint64 m_remaining = 0;
    qsizetype m_scanFrom = 0;
    HttpHead m_head;
    bool m_served = false;
    ClockTimer *m_timer;
};
