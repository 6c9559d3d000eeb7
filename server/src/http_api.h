#pragma once

#include "api_reply.h"
#include "http_limits.h"
#include "http_request.h"
#include "sign_in_throttle.h"
#include "worker_pool.h"

#include <QHash>
#include <QHostAddress>
#include <QObject>

#include <functional>

class Database;
class HttpListener;

// The HTTP interface under "/quorvel/api": routes, bearer-key checks, JSON answers and one
// log line per request (method, path, status; never a body, header or key). The head of a
// request is judged before its body is read (unknown route, no valid key, too large); the work of
// a request runs on a worker pool, sign-ins on a pool of their own, and only the sign-in
// throttle's bookkeeping stays on the event loop.
class HttpApi : public QObject
{
    Q_OBJECT
public:
    static constexpr qint64 maxBodyBytes = HttpLimits().maxBodyBytes;
    // Sign-ins waiting for a password check; more are told to come back shortly.
    static constexpr int maxPendingSignIns = 64;
    // Bodies of every request but an upload are small JSON objects.
    static constexpr qint64 maxSmallBodyBytes = 64 * 1024;
    // A login longer than this is refused before anything looks it up.
    static constexpr int maxLoginChars = 256;

    explicit HttpApi(DatabaseLocation location, QObject *parent = nullptr);
    ~HttpApi() override;

    // Set before listen().
    void setLimits(const HttpLimits &limits) { m_limits = limits; }
    const HttpLimits &limits() const { return m_limits; }
    void setMaxBodyBytes(qint64 bytes) { m_limits.maxBodyBytes = bytes; }
    void setSignInLimits(const SignInThrottle::Limits &limits) { m_throttle = SignInThrottle(limits); }

    // Port 0 picks a free port; port() tells which.
    bool listen(const QHostAddress &address, quint16 port, QString *error);
    quint16 port() const;

    const QString &databaseName() const { return m_location.name; }

    using Reply = std::function<void(const ApiReply &)>;
    // Decides from the head (body still unread) whether the body may be read; at once or later.
    void admit(const HttpRequest &head, std::function<void(const Admission &)> done);
    // Answers one whole request through `reply`, later.
    void handle(const HttpRequest &request, Reply reply);

private:
    enum class Access { Anyone, SignedIn };
    using Work = std::function<ApiReply(const HttpRequest &, qint64 userId, Database &)>;
    struct Route
    {
        Access access = Access::SignedIn;
        qint64 maxBodyBytes = maxSmallBodyBytes;
        Work work;
    };

    void addRoute(const QString &path, const QByteArray &method, Access access, Work work,
                  qint64 maxBodyBytes = maxSmallBodyBytes);
    const Route *route(const HttpRequest &request, QString *path) const;

    ApiReply checkUrl(const HttpRequest &request);
    void authenticate(const HttpRequest &request, Reply reply);

    static QString bearerKey(const HttpRequest &request);

    DatabaseLocation m_location;
    HttpLimits m_limits;
    QHash<QPair<QByteArray, QString>, Route> m_routes;
    HttpListener *m_listener = nullptr;
    SignInThrottle m_throttle;
    int m_pendingSignIns = 0;
    WorkerPool m_requests;
    WorkerPool m_signIns;
};
