#pragma once

#include "api_reply.h"
#include "http_limits.h"
#include "http_request.h"

#include <QHash>
#include <QTcpServer>

#include <functional>

// Accepts connections up to the caps (in total and per client address), gives each an
// HttpConnection and keeps the count of request bytes they buffer against one budget.
class HttpListener : public QTcpServer
{
    Q_OBJECT
public:
    // Answers a request by calling the reply function once, now or later.
    using Handler = std::function<void(const HttpRequest &, std::function<void(const ApiReply &)>)>;

    HttpListener(const HttpLimits &limits, Handler handler, QObject *parent = nullptr);
    ~HttpListener() override;

    const HttpLimits &limits() const { return m_limits; }
    const Handler &handler() const { return m_handler; }

    // The shared budget of buffered request bytes: false when `bytes` more would pass it.
    bool reserve(qint64 bytes);
    void release(qint64 bytes);
    qint64 buffered() const { return m_buffered; }
    int openConnections() const { return m_open; }

    void connectionClosed(const QString &address);

protected:
    void incomingConnection(qintptr handle) override;

private:
    void refuse(class QTcpSocket *socket, const QString &why);

    HttpLimits m_limits;
    Handler m_handler;
    qint64 m_buffered = 0;
    int m_open = 0;
    QHash<QString, int> m_perAddress;
    qint64 m_lastRefusalLog = 0;
    int m_refusedSinceLog = 0;
};
