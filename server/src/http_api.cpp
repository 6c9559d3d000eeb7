#include "http_api.h"

#include "api_keys.h"
#include "capture_settings.h"
#include "database.h"
#include "http_listener.h"
#include "json_fields.h"
#include "log_text.h"
#include "organisation.h"
#include "password_check.h"
#include "password_hasher.h"
#include "common/clock.h"
#include "common/log.h"
#include "upload_recorder.h"
#include "work_data.h"

namespace {
const QString prefix = QStringLiteral("/quorvel/api");

ApiReply unauthorized()
{
    return ApiReply::error(401, QStringLiteral("A valid API key is required: sign in again"));
}

ApiReply accessError()
{
    return {401, QJsonObject{{QStringLiteral("detail"), QStringLiteral("AccessError")}}, {}, false};
}

ApiReply tryAgainLater(int status, qint64 seconds, const QString &message)
{
    ApiReply reply = ApiReply::error(status, message);
    reply.headers.append(qMakePair(QByteArray("Retry-After"), QByteArray::number(seconds)));
    return reply;
}

// Reads the one positive integer id of a work-data request body and answers with answer(id).
template<typename Answer>
ApiReply withIdMember(const HttpRequest &request, const QString &member, Answer answer)
{
    ApiReply failure;
    const auto body = JsonFields::parseObject(request.body, &failure);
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
    addRoute(QStringLiteral("/check_url"), "POST", [this](const auto &r) { return checkUrl(r); });
    addRoute(QStringLiteral("/logout"), "GET", [this](const auto &r) { return logout(r); });
    addAuthedRoute(QStringLiteral("/projects"), "GET", [this](const auto &, qint64 user) {
        return WorkData(m_db, user, Clock::now()).projects();
    });
    addAuthedRoute(QStringLiteral("/tasks"), "POST", [this](const auto &r, qint64 user) {
        return withIdMember(r, QStringLiteral("project_id"),
                            [&](qint64 projectId) { return WorkData(m_db, user, Clock::now()).tasks(projectId); });
    });
    addAuthedRoute(QStringLiteral("/task_details"), "POST", [this](const auto &r, qint64 user) {
        return withIdMember(r, QStringLiteral("task_id"),
                            [&](qint64 taskId) { return WorkData(m_db, user, Clock::now()).taskDetails(taskId); });
    });
    addAuthedRoute(QStringLiteral("/settings"), "GET", [this](const auto &, qint64) { return settings(); });
    addAuthedRoute(QStringLiteral("/settings/check"), "GET", [this](const auto &, qint64) { return settingsCheck(); });
    addAuthedRoute(QStringLiteral("/timesheet/screenshot"), "POST", [this](const auto &r, qint64 user) {
        ApiReply failure;
        const auto body = JsonFields::parseObject(r.body, &failure);
        if (!body)
            return failure;
        return UploadRecorder(m_db).record(user, *body);
    });
}

bool HttpApi::listen(const QHostAddress &address, quint16 port, QString *error)
{
    auto *listener = new HttpListener(m_limits, [this](const HttpRequest &r, Reply reply) { handle(r, std::move(reply)); }, this);
    if (!listener->listen(address, port)) {
        *error = QStringLiteral("cannot listen on %1:%2: %3").arg(address.toString()).arg(port).arg(listener->errorString());
        delete listener;
        return false;
    }
    m_listener = listener;
    return true;
}

quint16 HttpApi::port() const
{
    return m_listener ? m_listener->serverPort() : 0;
}

void HttpApi::addRoute(const QString &path, const QByteArray &method, Handler handler)
{
    m_routes.insert({method, prefix + path}, std::move(handler));
}

void HttpApi::addAuthedRoute(const QString &path, const QByteArray &method, AuthedHandler handler)
{
    addRoute(path, method, [this, handler](const HttpRequest &request) {
        const auto user = ApiKeys(m_db).userFor(bearerKey(request));
        return user ? handler(request, *user) : unauthorized();
    });
}

void HttpApi::handle(const HttpRequest &request, Reply reply)
{
    // A base address typed with a trailing slash gives "//quorvel/api/...": the same endpoint.
    QString path = request.path;
    if (path.startsWith(QLatin1String("//")))
        path.remove(0, 1);
    const QString method = LogText::field(QString::fromLatin1(request.method), 16);
    const QString shownPath = LogText::field(path);
    Reply logged = [method, shownPath, reply = std::move(reply)](const ApiReply &answer) {
        logLine(lcServer, QStringLiteral("%1 %2 %3").arg(method, shownPath).arg(answer.status));
        reply(answer);
    };
    if (request.method == "POST" && path == prefix + QLatin1String("/authenticate")) {
        authenticate(request, std::move(logged));
        return;
    }
    const auto route = m_routes.constFind({request.method, path});
    if (route != m_routes.cend())
        logged((*route)(request));
    else
        logged(ApiReply::error(404, QStringLiteral("No such endpoint: %1 %2").arg(method, shownPath)));
}

QString HttpApi::bearerKey(const HttpRequest &request)
{
    const QByteArray v = request.header("authorization").trimmed();
    if (v.size() > 7 && v.left(7).compare("Bearer ", Qt::CaseInsensitive) == 0)
        return QString::fromLatin1(v.mid(7).trimmed());
    return {};
}

ApiReply HttpApi::checkUrl(const HttpRequest &request)
{
    ApiReply failure;
    const auto body = JsonFields::parseObject(request.body, &failure);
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

void HttpApi::authenticate(const HttpRequest &request, Reply reply)
{
    ApiReply failure;
    const auto body = JsonFields::parseObject(request.body, &failure);
    if (!body)
        return reply(failure);
    JsonFields f(*body);
    const QString db = f.text(QStringLiteral("db"));
    const QString login = f.text(QStringLiteral("login"));
    const QString password = f.text(QStringLiteral("password"));
    if (f.failed())
        return reply(f.failure());
    if (db != m_databaseName)
        return reply(ApiReply::error(200, QStringLiteral("Unknown database \"%1\"").arg(LogText::field(db))));

    const QString address = request.peer.toString();
    const qint64 wait = m_throttle.retryAfterSeconds(login, address, Clock::currentMSecsSinceEpoch());
    if (wait > 0)
        return reply(tryAgainLater(429, wait, QStringLiteral("Too many failed sign-ins; try again in %1 s").arg(wait)));
    if (m_pendingSignIns >= maxPendingSignIns)
        return reply(tryAgainLater(503, 1, QStringLiteral("The server is busy; try again shortly")));

    QString error;
    const auto user = Organisation(m_db).userByLogin(login, &error);
    if (!error.isEmpty()) {
        logLine(lcServer, QStringLiteral("Sign-in failed: %1").arg(error));
        return reply(ApiReply::error(500, QStringLiteral("The server could not read its database")));
    }
    // An unknown login costs a hash too, so timing does not tell which logins exist.
    static const QString decoy = PasswordHasher::hash(QStringLiteral("decoy password"));
    const QString storedHash = user ? user->passwordHash : decoy;
    m_throttle.started(login, address);
    ++m_pendingSignIns;
    PasswordCheck::verify(password, storedHash, this, [this, login, address, storedHash, reply](bool passwordOk) {
        --m_pendingSignIns;
        QString error;
        // Read the account again: it may have changed while the hash was checked.
        const auto user = Organisation(m_db).userByLogin(login, &error);
        const bool accepted = passwordOk && user && user->active && user->passwordHash == storedHash;
        m_throttle.finished(login, address, accepted, Clock::currentMSecsSinceEpoch());
        if (!accepted) {
            // A login that names nobody may be a password typed into the wrong field: never log it.
            logLine(lcServer, user ? QStringLiteral("Sign-in refused for login \"%1\"").arg(LogText::field(login))
                         : QStringLiteral("Sign-in refused for an unknown login"));
            return reply(accessError());
        }
        const QString key = ApiKeys(m_db).issue(user->id, &error);
        if (key.isEmpty()) {
            logLine(lcServer, QStringLiteral("Sign-in failed: %1").arg(error));
            return reply(ApiReply::error(500, QStringLiteral("The server could not store the API key")));
        }
        logLine(lcServer, QStringLiteral("Signed in \"%1\"; issued an API key").arg(LogText::field(login)));
        reply(ApiReply::ok({{QStringLiteral("access_token"), key},
                            {QStringLiteral("uid"), user->id},
                            {QStringLiteral("name"), user->name},
                            {QStringLiteral("db"), m_databaseName}}));
    });
}

ApiReply HttpApi::logout(const HttpRequest &request)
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
