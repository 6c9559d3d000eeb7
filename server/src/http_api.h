#pragma once

#include "api_reply.h"
#include "http_limits.h"
#include "http_request.h"
#include "sign_in_throttle.h"

#include <QHash>
#include <QHostAddress>
#include <QObject>

#include <functional>

class Database;
class HttpListener;

// The HTTP interface under "/quorvel/api": routes, bearer-key checks, JSON answers and one
// log line per request (method, path, status; never a body, header or key).
class HttpApi : public QObject
{
    Q_OBJECT
public:
    static constexpr qint64 maxBodyBytes = HttpLimits().maxBodyBytes;
    // Sign-ins waiting for a password check; more are told to come back shortly.
    static constexpr int maxPendingSignIns = 64;

    HttpApi(Database &db, QString databaseName, QObject *parent = nullptr);

    // Set before listen().
    void setLimits(const HttpLimits &limits) { m_limits = limits; }
    const HttpLimits &limits() const { return m_limits; }
    void setMaxBodyBytes(qint64 bytes) { m_limits.maxBodyBytes = bytes; }
    void setSignInLimits(const SignInThrottle::Limits &limits) { m_throttle = SignInThrottle(limits); }

    // Port 0 picks a free port; port() tells which.
    bool listen(const QHostAddress &address, quint16 port, QString *error);
    quint16 port() const;

    const QString &databaseName() const { return m_databaseName; }

    using Reply = std::function<void(const ApiReply &)>;
    // Answers one request through `reply` (at once, or later for a sign-in).
    void handle(const HttpRequest &request, Reply reply);

private:
    using Handler = std::function<ApiReply(const HttpRequest &)>;
    using AuthedHandler = std::function<ApiReply(const HttpRequest &, qint64 userId)>;

    void addRoute(const QString &path, const QByteArray &method, Handler handler);
    void addAuthedRoute(const QString &path, const QByteArray &method, AuthedHandler handler);

    ApiReply checkUrl(const HttpRequest &request);
    void authenticate(const HttpRequest &request, Reply reply);
    ApiReply logout(const HttpRequest &request);
    ApiReply settings();
    ApiReply settingsCheck();

    static QString bearerKey(const HttpRequest &request);

    Database &m_db;
    QString m_databaseName;
    HttpLimits m_limits;
    QHash<QPair<QByteArray, QString>, Handler> m_routes;
    HttpListener *m_listener = nullptr;
    SignInThrottle m_throttle;
    int m_pendingSignIns = 0;
};
