#include "loopback_proxy.h"

#include <QTcpSocket>

#include <algorithm>
#include <utility>

namespace {
// The trailing space means the path must match exactly, not as the prefix of a longer path.
const QByteArray uploadRequest("POST /quorvel/api/timesheet/screenshot ");
} // namespace

LoopbackProxy::LoopbackProxy(quint16 targetPort, QObject *parent) : QObject(parent), m_target(targetPort)
{
    connect(&m_listener, &QTcpServer::newConnection, this, &LoopbackProxy::onConnection);
}

LoopbackProxy::~LoopbackProxy()
{
    // Each closeLink call removes the first link, so the loop ends with the list empty.
    while (!m_links.isEmpty())
        closeLink(m_links.constFirst());
}

bool LoopbackProxy::start(QString *error)
{
    if (!listen()) {
        *error = QStringLiteral("the proxy cannot listen: ") + m_listener.errorString();
        return false;
    }
    // Listening on port 0 lets the system pick a free port. Keeping that port lets listen() bind
    // it again after Down.
    m_port = m_listener.serverPort();
    return true;
}

bool LoopbackProxy::listen()
{
    return m_listener.listen(QHostAddress::LocalHost, m_port);
}

QString LoopbackProxy::baseUrl() const
{
    return QStringLiteral("http://127.0.0.1:%1").arg(m_port);
}

int LoopbackProxy::held() const
{
    // Counts links with held bytes, not bytes or requests.
    return int(std::count_if(m_links.cbegin(), m_links.cend(), [](const Link *l) { return !l->held.isEmpty(); }));
}

void LoopbackProxy::setMode(Mode mode)
{
    m_mode = mode;
    if (mode == Mode::Down) {
        m_listener.close();
        while (!m_links.isEmpty())
            closeLink(m_links.constFirst());
        return;
    }
    if (!m_listener.isListening())
        listen();
    if (mode == Mode::Pass)
        for (Link *link : std::as_const(m_links))
            if (!link->held.isEmpty())
                (std::exchange(link->heldToServer, false) ? link->upstream : link->client)->write(std::exchange(link->held, {}));
}

void LoopbackProxy::onConnection()
{
    while (QTcpSocket *client = m_listener.nextPendingConnection()) {
        auto *link = new Link;
        link->client = client;
        link->upstream = new QTcpSocket(this);
        m_links.append(link);
        // Requests on one connection follow each other: a request line starts each of them.
        connect(client, &QTcpSocket::readyRead, this, [this, link] {
            const QByteArray data = link->client->readAll();
            // Only a chunk that starts with a request line updates uploadPending. Body chunks keep
            // the value set by their request.
            if (data.startsWith("GET ") || data.startsWith("POST "))
                link->uploadPending = data.startsWith(uploadRequest);
            // Once a request is being held, its later chunks join it even after the mode changes,
            // so the bytes stay in order.
            if ((m_mode == Mode::HoldUploadRequests && link->uploadPending) || link->heldToServer) {
                link->held += data;
                link->heldToServer = true;
            }
            else if (link->upstream->state() == QAbstractSocket::ConnectedState)
                link->upstream->write(data);
            else
                link->early += data;
        });
        // Bytes that arrived before the connection was made go out first, keeping their order.
        connect(link->upstream, &QTcpSocket::connected, this, [link] { link->upstream->write(std::exchange(link->early, {})); });
        connect(link->upstream, &QTcpSocket::readyRead, this, [this, link] {
            const QByteArray data = link->upstream->readAll();
            // Answers are held while the link's latest request was an upload.
            if (m_mode == Mode::HoldUploadAnswers && link->uploadPending) {
                link->held += data;
                link->heldToServer = false;
            }
            else
                link->client->write(data);
        });
        connect(client, &QTcpSocket::disconnected, this, [this, link] { closeLink(link); });
        // Held bytes keep the link alive until the client closes or setMode acts on it.
        connect(link->upstream, &QTcpSocket::disconnected, this, [this, link] {
            if (link->held.isEmpty())
                closeLink(link);
        });
        link->upstream->connectToHost(QHostAddress::LocalHost, m_target);
    }
}

void LoopbackProxy::closeLink(Link *link)
{
    // removeOne failing makes a second close of the same link a no-op, for example when both
    // sockets report disconnection.
    if (!m_links.removeOne(link))
        return;
    // Cutting this proxy's connections first keeps abort() from running the handlers for a Link
    // deleted below.
    link->client->disconnect(this);
    link->upstream->disconnect(this);
    link->client->abort();
    link->upstream->abort();
    // deleteLater, because closeLink can run inside one of these sockets' own signals.
    link->client->deleteLater();
    link->upstream->deleteLater();
    delete link;
}
