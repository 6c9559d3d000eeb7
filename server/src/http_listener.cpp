/*
 * Accepts TCP connections and counts the open ones, in total and per address key. A connection
 * over the per-address cap or the total cap is refused with a 503; otherwise the socket is wrapped
 * in an HttpConnection. makeRoom and the destructor find these connections among the listener's
 * direct children. Connections call back through reserve/release for the shared budget of buffered
 * bytes, and through connectionClosed, which undoes the increments made here. When the total cap
 * is reached, makeRoom closes the connection that has waited longest for a head.
 */
#include "http_listener.h"

#include "client_address.h"
#include "http_connection.h"
#include "common/clock.h"
#include "server_log.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QTcpSocket>

HttpListener::HttpListener(const HttpLimits &limits, Service service, QObject *parent)
    : QTcpServer(parent), m_limits(limits), m_service(std::move(service))
{
}

HttpListener::~HttpListener()
{
    // Connections report their end to the listener: let them go while it is whole.
    qDeleteAll(findChildren<HttpConnection *>(Qt::FindDirectChildrenOnly));
}

bool HttpListener::reserve(qint64 bytes)
{
    // Comparing against the room left, instead of adding first, keeps a huge `bytes` from
    // overflowing. With a 256 MiB cap and 250 MiB held, 7 MiB is refused and 6 MiB is taken.
    if (bytes > m_limits.maxBufferedBytes - m_buffered)
        return false;
    m_buffered += bytes;
    return true;
}

void HttpListener::release(qint64 bytes)
{
    m_buffered -= bytes;
}

void HttpListener::connectionClosed(const QString &addressKey)
{
    --m_open;
    // An address missing from the map is left alone; an entry is removed once its count reaches
    // zero, so the hash holds only addresses with open connections.
    auto it = m_perAddress.find(addressKey);
    if (it != m_perAddress.end() && --it.value() <= 0)
        m_perAddress.erase(it);
}

void HttpListener::incomingConnection(qintptr handle)
{
    auto *socket = new QTcpSocket(this);
    if (!socket->setSocketDescriptor(handle)) {
        delete socket;
        return;
    }
    const QString address = ClientAddress::key(socket->peerAddress());
    // value() gives 0 for an address not yet seen.
    if (m_perAddress.value(address) >= m_limits.maxConnectionsPerAddress) {
        refuse(socket, QStringLiteral("Too many open connections from your address; try again shortly"));
        return;
    }
    // The per-address check runs first, so an address already at its own cap never closes another
    // client's connection through makeRoom.
    if (m_open >= m_limits.maxConnections && !makeRoom()) {
        refuse(socket, QStringLiteral("The server has too many open connections; try again shortly"));
        return;
    }
    ++m_open;
    ++m_perAddress[address];
    new HttpConnection(socket, address, this);
}

bool HttpListener::makeRoom()
{
    HttpConnection *oldest = nullptr;
    for (HttpConnection *c : findChildren<HttpConnection *>(Qt::FindDirectChildrenOnly))
        if (c->waitingForHeadSince() >= 0 && (!oldest || c->waitingForHeadSince() < oldest->waitingForHeadSince()))
            oldest = c;
    if (!oldest)
        return false;
    oldest->makeRoom();
    // Succeeds only if closing that connection has already brought m_open below the cap.
    return m_open < m_limits.maxConnections;
}

void HttpListener::refuse(QTcpSocket *socket, const QString &why)
{
    // One line a second at most: a flood of connections must not become a flood of log lines.
    ++m_refusedSinceLog;
    const qint64 now = Clock::currentMSecsSinceEpoch();
    if (now - m_lastRefusalLog >= 1000) {
        serverLog(QStringLiteral("Refused %1 connection(s) over the connection caps (latest from %2)")
                    .arg(m_refusedSinceLog)
                    .arg(socket->peerAddress().toString()));
        m_lastRefusalLog = now;
        m_refusedSinceLog = 0;
    }
    const QByteArray body = QJsonDocument(QJsonObject{{QStringLiteral("status"), 0}, {QStringLiteral("message"), why}})
                                .toJson(QJsonDocument::Compact);
    socket->write(HttpConnection::response(503, body, {{"Retry-After", "1"}}, true));
    // The socket deletes itself once it disconnects; if disconnectFromHost left it already
    // unconnected, no later signal is waited for and it is deleted below.
    connect(socket, &QAbstractSocket::disconnected, socket, &QObject::deleteLater);
    socket->disconnectFromHost();
    if (socket->state() == QAbstractSocket::UnconnectedState)
        socket->deleteLater();
}
