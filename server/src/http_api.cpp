#include "http_api.h"

#include "api_keys.h"
#include "body_limit_guard.h"
#include "capture_settings.h"
#include "database.h"
#include "json_fields.h"
#include "organisation.h"
#include "password_hasher.h"
#include "common/clock.h"
#include "common/log.h"
#include "upload_recorder.h"
#include "work_data.h"

#include <QHttpServerRequest>
#include <QHttpServerResponse>

namespace {
const QString prefix = QStringLiteral("/quorvel/api");

QString methodName(QHttpServerRequest::Method m)
{
    switch (m) {
    case QHttpServerRequest::Method::Get: return QStringLiteral("GET");
    case QHttpServerRequest::Method::Post: return QStringLiteral("POST");
    case QHttpServerRequest::Method::Put: return QStringLiteral("PUT");
    case QHttpServerRequest::Method::Delete: return QStringLiteral("DELETE");
    case QHttpServerRequest::Method::Head: return QStringLiteral("HEAD");
    case QHttpServerRequest::Method::Options: return QStringLiteral("OPTIONS");
    case QHttpServerRequest::Method::Patch: return QStringLiteral("PATCH");
    default: return QStringLiteral("OTHER");
    }
}

ApiReply unauthorized()
{
    return ApiReply::error(401, QStringLiteral("A valid API key is required: sign in again"));
}

ApiReply accessError()
{
    return {401, QJsonObject{{QStringLiteral("detail"), QStringLiteral("AccessError")}}};
}

// The body of a POST as a JSON object, or the 400 answer that says why it is not one.
std::optional<QJsonObject> jsonBody(const QHttpServerRequest &request, ApiReply *failure)
{
    return JsonFields::parseObject(request.body(), failure);
}
// Reads the one positive integer id of a work-data request body and answers with answer(id).
template<typename Answer>
ApiReply withIdMember(const QHttpServerRequest &request, const QString &member, Answer answer)
{
    ApiReply failure;
    const auto body = jsonBody(request, &failure);
    if (!body)
        return failure;
    JsonFields f(*body);
    const qint64 id = f.integer(member, 1);
    return f.failed() ? f.failure() : answer(id);
}

} // namespace

HttpApi::HttpApi(Database &db, QString databaseName, QObject *parent)
    : QObject(parent), m_db(db), m_databaseName(std::move(databaseName))
{
    using M = QHttpServerRequest::Method;
    addRoute(QStringLiteral("/check_url"), M::Post, [this](const auto &r) { return checkUrl(r); });
    addRoute(QStringLiteral("/authenticate"), M::Post, [this](const auto &r) { return authenticate(r); });
    addRoute(QStringLiteral("/logout"), M::Get, [this](const auto &r) { return logout(r); });
    addAuthedRoute(QStringLiteral("/projects"), M::Get, [this](const auto &, qint64 user) {
        return WorkData(m_db, user, Clock::now()).projects();
    });
    addAuthedRoute(QStringLiteral("/tasks"), M::Post, [this](const auto &r, qint64 user) {
        return withIdMember(r, QStringLiteral("project_id"),
                            [&](qint64 projectId) { return WorkData(m_db, user, Clock::now()).tasks(projectId); });
    });
    addAuthedRoute(QStringLiteral("/task_details"), M::Post, [this](const auto &r, qint64 user) {
        return withIdMember(r, QStringLiteral("task_id"),
                            [&](qint64 taskId) { return WorkData(m_db, user, Clock::now()).taskDetails(taskId); });
    });
    addAuthedRoute(QStringLiteral("/settings"), M::Get, [this](const auto &, qint64) { return settings(); });
    addAuthedRoute(QStringLiteral("/settings/check"), M::Get, [this](const auto &, qint64) { return settingsCheck(); });
    addAuthedRoute(QStringLiteral("/timesheet/screenshot"), M::Post, [this](const auto &r, qint64 user) {
        ApiReply failure;
        const auto body = jsonBody(r, &failure);
        if (!body)
            return failure;
        return UploadRecorder(m_db).record(user, *body);
    });

    m_server.setMissingHandler([this](const QHttpServerRequest &request, QHttpServerResponder &&responder) {
        // A base address typed with a trailing slash gives "//quorvel/api/...", which the
        // request parser reads as an authority "quorvel" (then replaced by the Host header)
        // and the path "/api/...": serve that path as the endpoint it was meant to be.
        const QUrl url = request.url();
        if (url.path().startsWith(QLatin1String("/api/"))) {
            const auto route = m_routes.constFind({int(request.method()), QStringLiteral("/quorvel") + url.path()});
            if (route != m_routes.cend()) {
                (*route)(request).write(std::move(responder));
                return;
            }
        }
        const ApiReply reply = ApiReply::error(404, QStringLiteral("No such endpoint: %1 %2")
                                                        .arg(methodName(request.method()), request.url().path()));
        logLine(lcServer, QStringLiteral("%1 %2 %3").arg(methodName(request.method()), request.url().path()).arg(reply.status));
        QHttpServerResponse(reply.body, QHttpServerResponder::StatusCode(reply.status)).write(std::move(responder));
    });
}

bool HttpApi::listen(const QHostAddress &address, quint16 port, QString *error)
{
    auto *tcp = new GuardedTcpServer(m_maxBodyBytes, this);
    if (!tcp->listen(address, port)) {
        *error = QStringLiteral("cannot listen on %1:%2: %3").arg(address.toString()).arg(port).arg(tcp->errorString());
        delete tcp;
        return false;
    }
    m_server.bind(tcp);
    m_tcp = tcp;
    return true;
}

quint16 HttpApi::port() const
{
    return m_tcp ? m_tcp->serverPort() : 0;
}

void HttpApi::addRoute(const QString &path, QHttpServerRequest::Method method, Handler handler)
{
    auto serve = [this, handler](const QHttpServerRequest &request) -> QHttpServerResponse {
        if (request.body().size() > m_maxBodyBytes)
            return respond(request, ApiReply::error(413, QStringLiteral("The request body is too large")));
        return respond(request, handler(request));
    };
    m_routes.insert({int(method), prefix + path}, serve);
    m_server.route(prefix + path, method, serve);
}

void HttpApi::addAuthedRoute(const QString &path, QHttpServerRequest::Method method, AuthedHandler handler)
{
    addRoute(path, method, [this, handler](const QHttpServerRequest &request) {
        const auto user = ApiKeys(m_db).userFor(bearerKey(request));
        return user ? handler(request, *user) : unauthorized();
    });
}

QHttpServerResponse HttpApi::respond(const QHttpServerRequest &request, const ApiReply &reply)
{
    logLine(lcServer, QStringLiteral("%1 %2 %3").arg(methodName(request.method()), request.url().path()).arg(reply.status));
    return QHttpServerResponse(reply.body, QHttpServerResponder::StatusCode(reply.status));
}

QString HttpApi::bearerKey(const QHttpServerRequest &request)
{
    for (const auto &[name, value] : request.headers()) {
        if (name.compare("Authorization", Qt::CaseInsensitive) != 0)
            continue;
        const QByteArray v = value.trimmed();
        if (v.size() > 7 && v.left(7).compare("Bearer ", Qt::CaseInsensitive) == 0)
            return QString::fromLatin1(v.mid(7).trimmed());
    }
    return {};
}

ApiReply HttpApi::checkUrl(const QHttpServerRequest &request)
{
    ApiReply failure;
    const auto body = jsonBody(request, &failure);
    if (!body)
        return failure;
    JsonFields f(*body);
    const QString appType = f.text(QStringLiteral("app_type"));
    if (f.failed())
        return f.failure();
    if (appType != QLatin1String("quorvel"))
        return ApiReply::error(200, QStringLiteral("This server only serves the Quorvel application"));
    return ApiReply::ok({{QStringLiteral("database_name"), m_databaseName}});
}

ApiReply HttpApi::authenticate(const QHttpServerRequest &request)
{
    ApiReply failure;
    const auto body = jsonBody(request, &failure);
    if (!body)
        return failure;
    JsonFields f(*body);
    const QString db = f.text(QStringLiteral("db"));
    const QString login = f.text(QStringLiteral("login"));
    const QString password = f.text(QStringLiteral("password"));
    if (f.failed())
        return f.failure();
    if (db != m_databaseName)
        return ApiReply::error(200, QStringLiteral("Unknown database \"%1\"").arg(db));

    QString error;
    const auto user = Organisation(m_db).userByLogin(login, &error);
    if (!error.isEmpty()) {
        logLine(lcServer, QStringLiteral("Sign-in failed: %1").arg(error));
        return ApiReply::error(500, QStringLiteral("The server could not read its database"));
    }
    // An unknown login costs a hash too, so timing does not tell which logins exist.
    static const QString decoy = PasswordHasher::hash(QStringLiteral("decoy password"));
    const bool passwordOk = PasswordHasher::verify(password, user ? user->passwordHash : decoy);
    if (!user || !user->active || !passwordOk) {
        logLine(lcServer, QStringLiteral("Sign-in refused for login \"%1\"").arg(login));
        return accessError();
    }
    const QString key = ApiKeys(m_db).issue(user->id, &error);
    if (key.isEmpty()) {
        logLine(lcServer, QStringLiteral("Sign-in failed: %1").arg(error));
        return ApiReply::error(500, QStringLiteral("The server could not store the API key"));
    }
    logLine(lcServer, QStringLiteral("Signed in \"%1\"; issued an API key").arg(login));
    return ApiReply::ok({{QStringLiteral("access_token"), key},
                         {QStringLiteral("uid"), user->id},
                         {QStringLiteral("name"), user->name},
                         {QStringLiteral("db"), m_databaseName}});
}

ApiReply HttpApi::logout(const QHttpServerRequest &request)
{
    const QString key = bearerKey(request);
    ApiKeys keys(m_db);
    if (!keys.userFor(key))
        return unauthorized();
    QString error;
    if (!keys.revoke(key, &error)) {
        logLine(lcServer, QStringLiteral("Sign-out failed: %1").arg(error));
        return ApiReply::error(500, QStringLiteral("The server could not revoke the API key"));
    }
    return ApiReply::ok({{QStringLiteral("message"), QStringLiteral("Logged out")}});
}

ApiReply HttpApi::settings()
{
    QString error;
    const auto s = CaptureSettings(m_db).current(&error);
    if (!s) {
        logLine(lcServer, QStringLiteral("Settings query failed: %1").arg(error));
        return ApiReply::error(500, QStringLiteral("The server could not read its settings"));
    }
    return ApiReply::ok(*s);
}

ApiReply HttpApi::settingsCheck()
{
    QString error;
    const auto s = CaptureSettings(m_db).current(&error);
    if (!s) {
        logLine(lcServer, QStringLiteral("Settings query failed: %1").arg(error));
        return ApiReply::error(500, QStringLiteral("The server could not read its settings"));
    }
    return ApiReply::ok({{QStringLiteral("hash"), CaptureSettings::hashOf(*s)}});
}
