#pragma once

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QString>
#include <QTcpServer>

class QTcpSocket;

// A TCP relay on 127.0.0.1 in front of a real server, for trouble on the way: it passes
// everything, or holds screenshot uploads back (their requests: the server never sees them; or
// their answers: the server stored the upload, the program still waits), or is down (refuses
// connections and drops the open ones). Its port stays the same across modes, so the program's
// stored address stays valid.
class LoopbackProxy : public QObject
{
    Q_OBJECT
public:
    enum class Mode { Pass, HoldUploadRequests, HoldUploadAnswers, Down };

    explicit LoopbackProxy(quint16 targetPort, QObject *parent = nullptr);
    ~LoopbackProxy() override;

    bool start(QString *error);
    QString baseUrl() const;
    // Pass sends on what was held; Down drops it with the connections.
    void setMode(Mode mode);
    // Uploads whose request or answer waits here.
    int held() const;

private:
    struct Link
    {
        QTcpSocket *client = nullptr;
        QTcpSocket *upstream = nullptr;
        bool uploadPending = false; // the request on the wire is a screenshot upload
        QByteArray held;
        bool heldToServer = false; // what is held is the request, not the answer
        QByteArray early; // the client's first bytes, before the server took the connection
    };
    void onConnection();
    void closeLink(Link *link);
    bool listen();

    quint16 m_target;
    quint16 m_port = 0;
    QTcpServer m_listener;
    Mode m_mode = Mode::Pass;
    QList<Link *> m_links;
};
