#pragma once

#include "api_reply.h"
#include "http_limits.h"
#include "http_request.h"

#include <QHash>
#include <QTcpServer>

#include <functional>

class HttpConnection;

// Accepts connections up to the caps (in total and per client address), gives each an
// HttpConnection and keeps the count of request bytes they buffer against one budget. When every
// connection is taken, the one that has waited longest for a request head (idle or trickling)
// is closed to make room.
class HttpListener : public QTcpServer
{
    Q_OBJECT
public:
    struct Service
    {
        // Decides from the head whether the body may be read; calls back once, now or later.
        std::function<void(const HttpRequest &, std::function<void(const Admission &)>)> admit;
        // Answers a whole request by calling back once, now or later.
        std::function<void(const HttpRequest &, std::function<void(const ApiReply &)>)> handle;
    };

    HttpListener(const HttpLimits &limits, Service service, QObject *parent = nullptr);
    ~HttpListener() override;

    const HttpLimits &limits() const { return m_limits; }
    const Service &service() const { return m_service; }

    // The shared budget of buffered request bytes: false when `bytes` more would pass it.
    bool reserve(qint64 bytes);
    void release(qint64 bytes);
    qint64 buffered() const { return m_buffered; }
    int openConnections() const { return m_open; }

    // A connection gives back its place under the caps (once, when it starts closing).
    void connectionClosed(const QString &addressKey);

protected:
    void incomingConnection(qintptr handle) override;

private:
    void refuse(class QTcpSocket *socket, const QString &why);
    bool makeRoom();

    HttpLimits m_limits;
    Service m_service;
    qint64 m_buffered = 0;
    int m_open = 0;
    QHash<QString, int> m_perAddress;
    qint64 m_lastRefusalLog = 0;
    int m_refusedSinceLog = 0;
};
