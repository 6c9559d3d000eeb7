#pragma once

#include "api_reply.h"

#include <QHostAddress>
#include <QHttpServer>
#include <QObject>

#include <QHash>

#include <functional>

class Database;
class GuardedTcpServer;

// The HTTP interface under "/quorvel/api": routes, bearer-key checks, JSON answers and one
// log line per request (method, path, status; never a body, header or key).
class HttpApi : public QObject
{
    Q_OBJECT
public:
    static constexpr qint64 maxBodyBytes = 64LL * 1024 * 1024;

    HttpApi(Database &db, QString databaseName, QObject *parent = nullptr);

    // Bodies larger than this are refused with 413 (default maxBodyBytes); set before listen().
    void setMaxBodyBytes(qint64 bytes) { m_maxBodyBytes = bytes; }
    qint64 maxBodyBytesLimit() const { return m_maxBodyBytes; }

    // Port 0 picks a free port; port() tells which.
    bool listen(const QHostAddress &address, quint16 port, QString *error);
    quint16 port() const;

    const QString &databaseName() const { return m_databaseName; }

private:
    using Handler = std::function<ApiReply(const QHttpServerRequest &)>;
    using AuthedHandler = std::function<ApiReply(const QHttpServerRequest &, qint64 userId)>;

    void addRoute(const QString &path, QHttpServerRequest::Method method, Handler handler);
    void addAuthedRoute(const QString &path, QHttpServerRequest::Method method, AuthedHandler handler);
    QHttpServerResponse respond(const QHttpServerRequest &request, const ApiReply &reply);

    ApiReply checkUrl(const QHttpServerRequest &request);
    ApiReply authenticate(const QHttpServerRequest &request);
    ApiReply logout(const QHttpServerRequest &request);
    ApiReply settings();
    ApiReply settingsCheck();

    static QString bearerKey(const QHttpServerRequest &request);

    Database &m_db;
    QString m_databaseName;
    QHttpServer m_server;
    // Every route by method and path, for requests that reach the missing handler (below).
    QHash<QPair<int, QString>, std::function<QHttpServerResponse(const QHttpServerRequest &)>> m_routes;
    GuardedTcpServer *m_tcp = nullptr;
    qint64 m_maxBodyBytes = maxBodyBytes;
};
