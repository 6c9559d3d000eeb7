#pragma once

#include "api_reply.h"
#include "http_head.h"
#include "http_request.h"

#include <QObject>

class ClockTimer;
class HttpListener;
class QTcpSocket;

// One client connection: reads each request head, has the head judged before reading its body
// (route, key, size), reads the body into one buffer of its announced size, answers framing it
// cannot read unambiguously with 400, hands whole requests to the listener's service one at a
// time (so answers leave in order), writes the answers and keeps the connection alive between
// requests. A head must arrive within its time-out, a body within its pause limit and an overall
// deadline that grows with its size; a refused or timed-out connection gives back its place at
// once and lingers only briefly for its answer to be read.
class HttpConnection : public QObject
{
    Q_OBJECT
public:
    HttpConnection(QTcpSocket *socket, QString addressKey, HttpListener *listener);
    ~HttpConnection() override;

    static QByteArray response(int status, const QByteArray &body, const QList<QPair<QByteArray, QByteArray>> &headers,
                               bool close);

    // Since when (ms) this connection waits for a request head, idle or mid-head; -1 while it
    // reads a body, is being answered, is closing or no longer holds a place under the caps.
    qint64 waitingForHeadSince() const;
    // Closed to make room on a full server.
    void makeRoom();

private:
    enum class State { Head, Admitting, Body, ChunkSize, ChunkData, ChunkDataEnd, Trailer, Handling, Closing };

    void setState(State state);
    void onReadyRead();
    bool readBodyDirectly();
    void process();
    bool readHead();
    bool readChunkLine(QByteArray *line);
    void admitted(const Admission &admission);
    void startBody(qint64 maxBodyBytes);
    void dispatch();
    void answer(const ApiReply &reply);
    void refuse(int status, const QString &message);
    void closeAfterWriting();
    void resumeLater();
    void onTimeout();
    qint64 held() const;
    bool account();
    void armTimer();
    void releaseSlot();

    QTcpSocket *m_socket;
    HttpListener *m_listener;
    QString m_address;
    State m_state = State::Head;
    qint64 m_stateSince = 0;
    QByteArray m_in;      // read, not yet taken: a head so far, or what follows the current request
    QByteArray m_body;    // the body of the current request: its full size at once, or chunks appended
    qint64 m_filled = 0;  // bytes of m_body received (a Content-Length body)
    qint64 m_reserved = 0;
    qint64 m_remaining = 0;
    qint64 m_bodyLimit = 0;
    qint64 m_bodyDeadline = 0;
    qsizetype m_scanFrom = 0;
    HttpHead m_head;
    bool m_served = false;
    bool m_holdsSlot = true;
    ClockTimer *m_timer;
};
