/*
 * Maps method-and-path pairs under the API prefix to route entries and answers requests in two
 * phases for the listener. admit judges a head before its body is read, checking the bearer key on
 * the request pool. handle runs the route's work on that pool and logs method, path and status
 * once. Sign-ins leave the generic path: authenticate consults the throttle and the pending count
 * on the event loop, checks the password on the separate sign-in pool, and settles the throttle in
 * the completion. All routes are registered in the constructor.
 */
#include "http_api.h"

#include "api_keys.h"
#include "capture_settings.h"
#include "client_address.h"
#include "database.h"
#include "http_listener.h"
#include "json_fields.h"
#include "log_text.h"
#include "organisation.h"
#include "password_hasher.h"
#include "common/clock.h"
#include "server_log.h"
#include "upload_recorder.h"
#include "work_data.h"

#include <QThread>

namespace {
const QString prefix = QStringLiteral("/quorvel/api");
const QString authenticatePath = QStringLiteral("/quorvel/api/authenticate");

// Answered when ApiKeys maps the key to no user and reports no error.
ApiReply unauthorized()
{
    return ApiReply::error(401, QStringLiteral("A valid API key is required: sign in again"));
}

ApiReply accessError()
{
    // Answered for every refused sign-in. Unlike unauthorized(), its body holds only a "detail"
    // member.
    return {401, QJsonObject{{QStringLiteral("detail"), QStringLiteral("AccessError")}}, {}, false};
}

ApiReply tryAgainLater(int status, qint64 seconds, const QString &message)
{
    ApiReply reply = ApiReply::error(status, message);
    // The wait is in whole seconds. A throttle wait of 30 gives "Retry-After: 30".
    reply.headers.append(qMakePair(QByteArray("Retry-After"), QByteArray::number(seconds)));
    return reply;
}

// Used both when the pool hands the worker no database and when a key lookup fails.
ApiReply databaseUnavailable()
{
    return ApiReply::error(503, QStringLiteral("The server cannot reach its database; try again shortly"));
}

// A key that could not be looked up is no reason to sign the client out.
ApiReply keyCheckFailed(const QString &error)
{
    serverLog(QStringLiteral("API key check failed: %1").arg(error));
    return databaseUnavailable();
}

// Reads the one positive integer id of a work-data request body and answers with answer(id).
template<typename Answer>
ApiReply withIdMember(const HttpRequest &request, const QString &member, Answer answer)
{
    // parseObject fills failure with a ready reply when the body is not a JSON object. JsonFields
    // keeps the first problem, so answer is only called with an id that passed the read.
    ApiReply failure;
    const auto body = JsonFields::parseObject(request.body, &failure);
    if (!body)
        return failure;
    JsonFields f(*body);
    const qint64 id = f.integer(member, 1);
    return f.failed() ? f.failure() : answer(id);
}

// /settings answers the whole settings object, and /settings/check answers only {"hash":
// hashOf(settings)}. A read failure is logged with its detail but answered with a generic 500.
ApiReply settingsReply(Database &db, bool hashOnly)
{
    QString error;
    const auto s = CaptureSettings(db).current(&error);
    if (!s) {
        serverLog(QStringLiteral("Settings query failed: %1").arg(error));
        return ApiReply::error(500, QStringLiteral("The server could not read its settings"));
    }
    return ApiReply::ok(hashOnly ? QJsonObject{{QStringLiteral("hash"), CaptureSettings::hashOf(*s)}} : *s);
}

int workerThreads(int share)
{
    // Never fewer than 2. With share 2, eight cores give 4, and one core gives 2 because 1 / 2 is
    // 0.
    return std::max(2, QThread::idealThreadCount() / share);
}

// What a sign-in came to, handed from its worker back to the loop.
struct SignInOutcome
{
    // NotChecked means the server failed before reaching a verdict: no database, a read error, or
    // a key that could not be stored.
    enum class Verdict { Accepted, Refused, NotChecked };
    ApiReply reply;
    Verdict verdict = Verdict::NotChecked;
};
using Verdict = SignInOutcome::Verdict;

} // namespace

// The request pool gets min(4, workerThreads(2)) threads: 4 on sixteen cores, 2 on two cores.
HttpApi::HttpApi(DatabaseLocation location, QObject *parent)
    : QObject(parent), m_location(location),
      // Uploads are mostly copying and hashing: a few threads keep up with the network.
      m_requests(location, std::min(4, workerThreads(2))),
      // Password checks are slow on purpose: half the cores at most, so a burst of sign-ins
      // leaves room for the rest of the machine.
      m_signIns(location, workerThreads(2))
{
    // A null Work marks the routes handle answers itself: authenticate is picked by its path, and
    // check_url is the other null one. Both are open to anyone.
    addRoute(QStringLiteral("/check_url"), "POST", Access::Anyone, nullptr);
    addRoute(QStringLiteral("/authenticate"), "POST", Access::Anyone, nullptr);
    // Revokes exactly the key that authenticated this request, read again from its header.
    addRoute(QStringLiteral("/logout"), "GET", Access::SignedIn, [](const auto &r, qint64, Database &db) {
        QString error;
        if (!ApiKeys(db).revoke(bearerKey(r), &error)) {
            serverLog(QStringLiteral("Sign-out failed: %1").arg(error));
            return ApiReply::error(500, QStringLiteral("The server could not revoke the API key"));
        }
        return ApiReply::ok({{QStringLiteral("message"), QStringLiteral("Logged out")}});
    });
    addRoute(QStringLiteral("/projects"), "GET", Access::SignedIn, [](const auto &, qint64 user, Database &db) {
        // A WorkData is built for each request, with the signed-in user and the current time.
        return WorkData(db, user, Clock::now()).projects();
    });
    addRoute(QStringLiteral("/tasks"), "POST", Access::SignedIn, [](const auto &r, qint64 user, Database &db) {
        return withIdMember(r, QStringLiteral("project_id"),
                            [&](qint64 projectId) { return WorkData(db, user, Clock::now()).tasks(projectId); });
    });
    addRoute(QStringLiteral("/task_details"), "POST", Access::SignedIn, [](const auto &r, qint64 user, Database &db) {
        return withIdMember(r, QStringLiteral("task_id"),
                            [&](qint64 taskId) { return WorkData(db, user, Clock::now()).taskDetails(taskId); });
    });
    addRoute(QStringLiteral("/settings"), "GET", Access::SignedIn,
             [](const auto &, qint64, Database &db) { return settingsReply(db, false); });
    addRoute(QStringLiteral("/settings/check"), "GET", Access::SignedIn,
             [](const auto &, qint64, Database &db) { return settingsReply(db, true); });
    // Only the upload route raises its limit to maxBodyBytes. Every other route keeps
    // maxSmallBodyBytes (64 KiB). startBody still clamps it to the listener's limits.
    addRoute(
        QStringLiteral("/timesheet/screenshot"), "POST", Access::SignedIn,
        [](const auto &r, qint64 user, Database &db) { return UploadRecorder(db).record(user, r.body); },
        maxBodyBytes);
}

// The pools are members, destroyed after this body runs. The listener is a child, and the QObject
// base would delete it only after that, so it is deleted explicitly here.
HttpApi::~HttpApi()
{
    // The connections go first: they hold answers the pools would hand back.
    delete m_listener;
}

bool HttpApi::listen(const QHostAddress &address, quint16 port, QString *error)
{
    // The listener hands each head to admit and each complete request to handle. Both answer later
    // through the callback they are given.
    HttpListener::Service service{
        [this](const HttpRequest &head, std::function<void(const Admission &)> done) { admit(head, std::move(done)); },
        [this](const HttpRequest &request, std::function<void(const ApiReply &)> reply) { handle(request, std::move(reply)); }};
    auto *listener = new HttpListener(m_limits, std::move(service), this);
    // On failure m_listener stays null, so port() keeps answering 0.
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

void HttpApi::addRoute(const QString &path, const QByteArray &method, Access access, Work work, qint64 maxBodyBytes)
{
    // The key is the method plus the full path. Registering the same pair again replaces the
    // earlier route.
    m_routes.insert({method, prefix + path}, Route{access, maxBodyBytes, std::move(work)});
}

const HttpApi::Route *HttpApi::route(const HttpRequest &request, QString *path) const
{
    // A base address typed with a trailing slash gives "//quorvel/api/...": the same endpoint.
    *path = request.path;
    // Removes only one slash. "//quorvel/api/projects" becomes "/quorvel/api/projects", while
    // "///…" still finds no route. The trimmed path goes back through *path, so callers log and
    // compare the same text.
    if (path->startsWith(QLatin1String("//")))
        path->remove(0, 1);
    const auto it = m_routes.constFind({request.method, *path});
    return it == m_routes.cend() ? nullptr : &*it;
}

void HttpApi::admit(const HttpRequest &head, std::function<void(const Admission &)> done)
{
    QString path;
    const Route *r = route(head, &path);
    // Refused heads never reach handle, so admit writes their log line itself and admits with a
    // limit of 0.
    const auto refuse = [&](const ApiReply &reply) {
        serverLog(QStringLiteral("%1 %2 %3")
                      .arg(LogText::field(QString::fromLatin1(head.method), 16), LogText::field(path))
                      .arg(reply.status));
        done(Admission{reply, 0});
    };
    if (!r)
        return refuse(ApiReply::error(404, QStringLiteral("No such endpoint: %1 %2")
                                               .arg(LogText::field(QString::fromLatin1(head.method), 16),
                                                    LogText::field(path))));
    // Open routes are admitted at once, with no trip through a pool.
    if (r->access == Access::Anyone)
        return done(Admission{std::nullopt, r->maxBodyBytes});
    // The key is checked before a byte of the body is read: without one, nobody gets to make the
    // server hold a large body.
    const qint64 limit = r->maxBodyBytes;
    const QString key = bearerKey(head);
    const QString method = LogText::field(QString::fromLatin1(head.method), 16);
    // Only copies go to the worker, because head is a reference the later callbacks cannot rely
    // on. The completion is bound to this object.
    m_requests.run<std::optional<ApiReply>>(
        this,
        [key](Database *db) -> std::optional<ApiReply> {
            if (!db)
                return databaseUnavailable();
            QString error;
            if (ApiKeys(*db).userFor(key, &error))
                return std::nullopt;
            // An id means admitted (nullopt refusal). No id and no error means the key is unknown
            // (401). An error means the lookup itself failed (503).
            return error.isEmpty() ? unauthorized() : keyCheckFailed(error);
        },
        [method, path = LogText::field(path), limit, done](std::optional<ApiReply> refusal) {
            if (refusal)
                serverLog(QStringLiteral("%1 %2 %3").arg(method, path).arg(refusal->status));
            done(Admission{refusal, limit});
        });
}

void HttpApi::handle(const HttpRequest &request, Reply reply)
{
    QString path;
    const Route *r = route(request, &path);
    const QString method = LogText::field(QString::fromLatin1(request.method), 16);
    const QString shownPath = LogText::field(path);
    // Every answer given inside handle passes through logged, so each handled request gets one log
    // line.
    Reply logged = [method, shownPath, reply = std::move(reply)](const ApiReply &answer) {
        serverLog(QStringLiteral("%1 %2 %3").arg(method, shownPath).arg(answer.status));
        reply(answer);
    };
    if (!r)
        return logged(ApiReply::error(404, QStringLiteral("No such endpoint: %1 %2").arg(method, shownPath)));
    // Tested before the null-work check, because the authenticate route also has null work.
    if (path == authenticatePath)
        return authenticate(request, std::move(logged));
    if (!r->work)
        return logged(checkUrl(request));
    m_requests.run<ApiReply>(
        this,
        [request, work = r->work, signedIn = r->access == Access::SignedIn](Database *db) {
            if (!db)
                return databaseUnavailable();
            qint64 user = 0;
            if (signedIn) {
                QString error;
                const auto id = ApiKeys(*db).userFor(bearerKey(request), &error);
                if (!id)
                    return error.isEmpty() ? unauthorized() : keyCheckFailed(error);
                user = *id;
            }
            return work(request, user, *db);
        },
        std::move(logged));
}

QString HttpApi::bearerKey(const HttpRequest &request)
{
    // The scheme is compared case-insensitively. "bearer  abc " gives "abc", and a bare "Bearer"
    // (7 bytes or fewer) gives an empty key.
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
    // A wrong app_type is answered with HTTP status 200 and an error body.
    if (appType != QLatin1String("quorvel"))
        return ApiReply::error(200, QStringLiteral("This server only serves the Quorvel application"));
    return ApiReply::ok({{QStringLiteral("database_name"), m_location.name}});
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
    // The length and database checks come before the throttle. Until started() below, an early
    // return leaves the throttle and the pending count untouched.
    if (login.size() > maxLoginChars)
        return reply(ApiReply::error(400, QStringLiteral("Member \"login\" must be at most %1 characters").arg(maxLoginChars)));
    // The echoed name passes through LogText::field, like every other client text this file puts
    // in a message or log line.
    if (db != m_location.name)
        return reply(ApiReply::error(200, QStringLiteral("Unknown database \"%1\"").arg(LogText::field(db))));

    const QString address = ClientAddress::key(request.peer);
    // The throttle is keyed on both the login and the client's address key.
    const qint64 wait = m_throttle.retryAfterSeconds(login, address, Clock::currentMSecsSinceEpoch());
    if (wait > 0)
        return reply(tryAgainLater(429, wait, QStringLiteral("Too many failed sign-ins; try again in %1 s").arg(wait)));
    if (m_pendingSignIns >= maxPendingSignIns)
        return reply(tryAgainLater(503, 1, QStringLiteral("The server is busy; try again shortly")));

    // Records the attempt before the check. The completion settles it with either abandoned or
    // finished.
    m_throttle.started(login, address, Clock::currentMSecsSinceEpoch());
    ++m_pendingSignIns;
    const QString name = m_location.name;
    m_signIns.run<SignInOutcome>(
        this,
        [login, password, name](Database *db) -> SignInOutcome {
            if (!db)
                return {databaseUnavailable(), Verdict::NotChecked};
            QString error;
            const auto user = Organisation(*db).userByLogin(login, &error);
            if (!error.isEmpty()) {
                serverLog(QStringLiteral("Sign-in failed: %1").arg(error));
                return {ApiReply::error(500, QStringLiteral("The server could not read its database")), Verdict::NotChecked};
            }
            // An unknown login costs a hash too, so timing does not tell which logins exist.
            static const QString decoy = PasswordHasher::hash(QStringLiteral("decoy password"));
            const QString storedHash = user ? user->passwordHash : decoy;
            const bool passwordOk = PasswordHasher::verify(password, storedHash);
            // Read the account again: it may have changed while the hash was checked.
            const auto now = Organisation(*db).userByLogin(login, &error);
            // Acceptance needs a matching password, an account that still exists and is active,
            // and an unchanged stored hash. A password changed mid-check refuses even the old,
            // correct one. Inactive accounts get the same accessError as a wrong password.
            const bool accepted = passwordOk && now && now->active && now->passwordHash == storedHash;
            if (!accepted) {
                // A login that names nobody may be a password typed into the wrong field: never log it.
                serverLog(user ? QStringLiteral("Sign-in refused for login \"%1\"").arg(LogText::field(login))
                               : QStringLiteral("Sign-in refused for an unknown login"));
                return {accessError(), Verdict::Refused};
            }
            // issue answers an empty key on failure and leaves the reason in error.
            const QString key = ApiKeys(*db).issue(now->id, &error);
            if (key.isEmpty()) {
                serverLog(QStringLiteral("Sign-in failed: %1").arg(error));
                return {ApiReply::error(500, QStringLiteral("The server could not store the API key")), Verdict::NotChecked};
            }
            serverLog(QStringLiteral("Signed in \"%1\"; issued an API key").arg(LogText::field(login)));
            return {ApiReply::ok({{QStringLiteral("access_token"), key},
                                  {QStringLiteral("uid"), now->id},
                                  {QStringLiteral("name"), now->name},
                                  {QStringLiteral("db"), name}}),
                    Verdict::Accepted};
        },
        [this, login, address, reply](SignInOutcome outcome) {
            // Runs on the loop after every outcome, so each ++m_pendingSignIns above has its
            // matching decrement here.
            --m_pendingSignIns;
            const qint64 now = Clock::currentMSecsSinceEpoch();
            // A failure of the server's own is not the caller's failed guess.
            if (outcome.verdict == Verdict::NotChecked)
                m_throttle.abandoned(login, address, now);
            else
                m_throttle.finished(login, address, outcome.verdict == Verdict::Accepted, now);
            reply(outcome.reply);
        });
}
