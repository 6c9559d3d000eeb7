#include "services/api_service.h"

#include "platform/http_client.h"
#include "platform/off_loop.h"
#include "common/json_text.h"
#include "common/log.h"
#include "platform/preferences_store.h"
#include "platform/secret_store.h"

#include <QJsonArray>
#include <QRegularExpression>
#include <QUrl>

namespace {

const QString baseUrlKey = QStringLiteral("base_url");
const QString databaseNameKey = QStringLiteral("database_name");
const QString apiKeyKey = QStringLiteral("api_key");

// The per-process session cache.
std::optional<QString> cachedBaseUrl;
std::optional<QString> cachedDatabaseName;
std::optional<QString> cachedApiKey;
// Bumped whenever the key is saved or cleared, so a slower load does not overwrite the newer state.
quint64 apiKeyGeneration = 0;
// The store generation the cache was filled from.
quint64 cachedStoreGeneration = 0;

// The cache mirrors the stored session: once the store has re-read its file, read again too.
void forgetCacheIfStoreReloaded()
{
    const quint64 generation = PreferencesStore::instance().generation();
    if (generation == cachedStoreGeneration)
        return;
    cachedStoreGeneration = generation;
    cachedBaseUrl.reset();
    cachedDatabaseName.reset();
    cachedApiKey.reset();
    ++apiKeyGeneration;
}

QVariantMap failure(const QString &message)
{
    return {{QStringLiteral("success"), false}, {QStringLiteral("message"), message}};
}

QVariantMap success(const QJsonObject &data)
{
    return {{QStringLiteral("success"), true}, {QStringLiteral("data"), data.toVariantMap()}};
}

QVariantMap successMessage(const QString &message)
{
    return {{QStringLiteral("success"), true}, {QStringLiteral("message"), message}};
}

// Reads a session value; anything but a text counts as absent. Never logs the value itself.
std::optional<QString> readStoredText(const QString &key)
{
    const QVariant v = PreferencesStore::instance().value(key);
    if (!v.isValid() || v.isNull())
        return std::nullopt;
    if (v.typeId() != QMetaType::QString) {
        logLine(lcApi, QStringLiteral("Ignoring stored \"%1\": not a text value").arg(key));
        return std::nullopt;
    }
    return v.toString();
}

bool storeText(const QString &key, const QString &value)
{
    return PreferencesStore::instance().setValue(key, value);
}

// The key belongs in the desktop keyring; the private preferences file (mode 0600) holds it only
// on a desktop without a usable keyring.
QCoro::Task<bool> storeApiKey(const QString &key)
{
    const bool inKeyring = co_await SecretStore::write(apiKeyKey, key);
    if (inKeyring) {
        PreferencesStore::instance().remove(apiKeyKey); // no older copy left in the file
        co_return true;
    }
    logLine(lcApi, QStringLiteral("No usable keyring: keeping the API key in the private preferences file"));
    co_return storeText(apiKeyKey, key);
}

// Keyring first, then the preferences file; a key found in the file is moved into the keyring
// when one is usable.
QCoro::Task<std::optional<QString>> loadApiKey()
{
    const quint64 generation = apiKeyGeneration;
    std::optional<QString> fromKeyring = co_await SecretStore::read(apiKeyKey);
    if (fromKeyring) {
        // The keyring's copy wins; none may stay behind in the clear.
        auto &store = PreferencesStore::instance();
        if (generation == apiKeyGeneration && store.contains(apiKeyKey)) {
            store.remove(apiKeyKey);
            logLine(lcApi, QStringLiteral("Removed a leftover API key from the preferences file"));
        }
        co_return fromKeyring;
    }
    std::optional<QString> key = readStoredText(apiKeyKey);
    if (!key || generation != apiKeyGeneration)
        co_return key;
    const bool moved = co_await SecretStore::write(apiKeyKey, *key);
    if (moved) {
        if (generation == apiKeyGeneration)
            PreferencesStore::instance().remove(apiKeyKey);
        logLine(lcApi, QStringLiteral("Moved the API key from the preferences file into the keyring"));
    }
    co_return key;
}

struct Endpoint
{
    QUrl url;
    QString text;
    QString error; // set when the text does not parse as a URL
};

Endpoint endpointUrl(const QString &baseUrl, const QString &path)
{
    Endpoint e;
    e.text = baseUrl + QLatin1String(ApiService::apiPrefix) + path;
    e.url = QUrl(e.text, QUrl::StrictMode);
    if (!e.url.isValid())
        e.error = QStringLiteral("Invalid URL \"%1\": %2").arg(e.text, e.url.errorString());
    return e;
}

QString headersLogText(const HttpHeaders &headers)
{
    QStringList parts;
    for (const auto &[name, value] : headers) {
        const QString shown = name == "Authorization" ? QStringLiteral("Bearer ...") : QString::fromUtf8(value);
        parts << QString::fromUtf8(name) + QStringLiteral(": ") + shown;
    }
    return QLatin1Char('{') + parts.join(QStringLiteral(", ")) + QLatin1Char('}');
}

HttpHeaders buildHeaders(bool includeAuth)
{
    HttpHeaders headers{{"Content-Type", "application/json"}, {"Accept", "application/json"}};
    if (includeAuth) {
        if (!cachedApiKey) {
            logLine(lcApi, QStringLiteral("WARNING: includeAuth=true but _apiKey is null!"));
        } else {
            headers.append({"Authorization", "Bearer " + cachedApiKey->toUtf8()});
            logLine(lcApi, QStringLiteral("Added Bearer token to headers: ..."));
        }
    }
    logLine(lcApi, QStringLiteral("Request headers: ") + headersLogText(headers));
    return headers;
}

QString presenceText(const std::optional<QString> &secret)
{
    return secret ? QStringLiteral("...") : QStringLiteral("null...");
}

QString fixed2(double value)
{
    return QString::number(value, 'f', 2);
}

// Length of UTF-8 text in UTF-16 code units, the "characters" of the size report.
qint64 utf16Length(const QByteArray &utf8)
{
    qint64 count = 0;
    for (const char c : utf8) {
        const auto b = static_cast<unsigned char>(c);
        if ((b & 0xC0) != 0x80)
            ++count;
        if (b >= 0xF0)
            ++count; // a surrogate pair
    }
    return count;
}

// The sign-in answer as it may be logged: every occurrence of the token replaced by "...".
QString redactedAuthBody(const QByteArray &body)
{
    QString error;
    if (auto obj = parseJsonObject(body, &error)) {
        const QJsonValue token = obj->value(QStringLiteral("access_token"));
        if (token.isUndefined())
            return QString::fromUtf8(body);
        if (token.isString() && !token.toString().isEmpty()) {
            QByteArray text = body;
            text.replace(token.toString().toUtf8(), "...");
            // Kept as sent unless the token was written with escapes the plain replacement missed.
            const auto check = parseJsonObject(text, nullptr);
            if (check && check->value(QStringLiteral("access_token")) == QJsonValue(QStringLiteral("...")))
                return QString::fromUtf8(text);
        }
        obj->insert(QStringLiteral("access_token"), QStringLiteral("..."));
        return QString::fromUtf8(jsonValueText(*obj));
    }
    // Not an object: still hide anything that looks like a token member.
    static const QRegularExpression tokenMember(QStringLiteral(R"("access_token"\s*:\s*("(?:[^"\\]|\\.)*"?|[^,}\s]*))"));
    QString text = QString::fromUtf8(body);
    text.replace(tokenMember, QStringLiteral("\"access_token\": \"...\""));
    return text;
}

QJsonObject redactedAuthObject(QJsonObject obj)
{
    if (obj.contains(QStringLiteral("access_token")))
        obj.insert(QStringLiteral("access_token"), QStringLiteral("..."));
    return obj;
}

enum class Method { Get, Post };

struct CallPlan
{
    Method method = Method::Get;
    QString path;
    QByteArray body;
    QString failureText;      // for statuses other than 200 and 401
    bool handle401 = true;    // false: a 401 is just another failing status
    QString logName;          // set: write the projects call's extra log lines
};

QCoro::Task<HttpResponse> send(Method method, const QUrl &url, const HttpHeaders &headers, const QByteArray &body)
{
    if (method == Method::Get)
        co_return co_await Http::get(url, headers);
    co_return co_await Http::post(url, headers, body);
}

// The common handling shared by every authenticated work-data call.
QCoro::Task<QVariantMap> authenticatedCall(CallPlan call)
{
    const std::optional<QString> baseUrl = co_await ApiService::getBaseUrl();
    const std::optional<QString> apiKey = co_await ApiService::getApiKey();
    if (!call.logName.isEmpty())
        logLine(lcApi, QStringLiteral("Getting projects - baseUrl: %1, apiKey: %2")
                    .arg(baseUrl.value_or(QStringLiteral("null")), presenceText(apiKey)));
    if (!baseUrl || !apiKey)
        co_return failure(QStringLiteral("Not authenticated"));

    const auto fail = [&call](const QString &error) {
        if (!call.logName.isEmpty())
            logLine(lcApi, QStringLiteral("Exception in %1: %2").arg(call.logName, error));
        return failure(QStringLiteral("Error: ") + error);
    };

    const Endpoint endpoint = endpointUrl(*baseUrl, call.path);
    if (!endpoint.error.isEmpty())
        co_return fail(endpoint.error);
    if (!call.logName.isEmpty())
        logLine(lcApi, QStringLiteral("Calling API: ") + endpoint.text);
    const HttpHeaders headers = buildHeaders(true);
    const HttpResponse response = co_await send(call.method, endpoint.url, headers, call.body);
    if (!response.ok)
        co_return fail(response.error);
    if (!call.logName.isEmpty()) {
        logLine(lcApi, QStringLiteral("Response status: %1").arg(response.status));
        logLine(lcApi, QStringLiteral("Response body: ") + QString::fromUtf8(response.body));
    }
    if (response.status == 200) {
        QString error;
        const auto data = parseJsonObject(response.body, &error);
        if (!data)
            co_return fail(error);
        co_return success(*data);
    }
    if (response.status == 401 && call.handle401) {
        co_await ApiService::clearSession();
        co_return failure(QStringLiteral("Authentication expired. Please login again."));
    }
    co_return failure(call.failureText.contains(QLatin1String("%1")) ? call.failureText.arg(response.status)
                                                                      : call.failureText);
}

QByteArray idBody(const QString &key, qint64 id)
{
    return OrderedJsonObject().insert(key, QJsonValue(id)).toJson();
}

// The upload's JSON body and the figures its log lines give. Pure work on a copy of the values:
// it runs off the event loop.
struct UploadBody
{
    QByteArray text;
    qint64 count = 0;
    qint64 imageChars = 0;
    qint64 totalChars = 0;
    QStringList shown; // "key: value" of every member, the images as "[n images]"
};

UploadBody makeUploadBody(const ScreenshotUpload &upload)
{
    const OrderedJsonObject body = upload.toJson();

    UploadBody made;
    made.text = body.toJson();
    const qint64 count = upload.screenshotImages.size();
    made.count = count;
    for (const QString &image : std::as_const(upload.screenshotImages))
        made.imageChars += image.size();
    made.totalChars = utf16Length(made.text);

    for (const auto &[key, value] : body.members()) {
        const QString valueText = key == QLatin1String("screenshot_image") ? QStringLiteral("[%1 images]").arg(count)
                                                                           : formatLogValue(value);
        made.shown << key + QStringLiteral(": ") + valueText;
    }
    return made;
}

} // namespace

// ---- Session store ----

QString ApiService::normalizeUrl(const QString &url)
{
    if (url.startsWith(QLatin1String("http://")) || url.startsWith(QLatin1String("https://")))
        return url;
    return QStringLiteral("https://") + url;
}

QCoro::Task<> ApiService::saveUrl(const QString &url)
{
    forgetCacheIfStoreReloaded();
    const QString normalized = normalizeUrl(url);
    cachedBaseUrl = normalized;
    storeText(baseUrlKey, normalized);
    co_return;
}

QCoro::Task<> ApiService::saveDatabaseName(const QString &name)
{
    forgetCacheIfStoreReloaded();
    const QString copy = name;
    cachedDatabaseName = copy;
    storeText(databaseNameKey, copy);
    co_return;
}

QCoro::Task<> ApiService::saveApiKey(const QString &key)
{
    forgetCacheIfStoreReloaded();
    const QString copy = key;
    cachedApiKey = copy;
    ++apiKeyGeneration;
    co_await storeApiKey(copy);
}

QCoro::Task<std::optional<QString>> ApiService::getBaseUrl()
{
    forgetCacheIfStoreReloaded();
    if (!cachedBaseUrl)
        cachedBaseUrl = readStoredText(baseUrlKey);
    co_return std::optional<QString>(cachedBaseUrl); // a copy: QCoro moves from a returned lvalue
}

QCoro::Task<std::optional<QString>> ApiService::getDatabaseName()
{
    forgetCacheIfStoreReloaded();
    if (!cachedDatabaseName)
        cachedDatabaseName = readStoredText(databaseNameKey);
    co_return std::optional<QString>(cachedDatabaseName); // a copy: QCoro moves from a returned lvalue
}

QCoro::Task<std::optional<QString>> ApiService::getApiKey()
{
    forgetCacheIfStoreReloaded();
    if (!cachedApiKey) {
        const quint64 generation = apiKeyGeneration;
        std::optional<QString> loaded = co_await loadApiKey();
        // A save or clear that finished meanwhile is newer than what was read.
        if (generation == apiKeyGeneration)
            cachedApiKey = std::move(loaded);
        logLine(lcApi, QStringLiteral("Loaded API key from prefs: ") + presenceText(cachedApiKey));
    }
    co_return std::optional<QString>(cachedApiKey); // a copy: QCoro moves from a returned lvalue
}

QCoro::Task<> ApiService::clearSession()
{
    forgetCacheIfStoreReloaded();
    cachedApiKey.reset();
    ++apiKeyGeneration;
    PreferencesStore::instance().remove(apiKeyKey);
    co_await SecretStore::remove(apiKeyKey);
}

// ---- Server check, sign-in, sign-out ----

QCoro::Task<QVariantMap> ApiService::checkUrl(const QString &url)
{
    const auto connectionFailed = [](const QString &error) {
        logLine(lcApi, QStringLiteral("Error in checkUrl: ") + error);
        return QVariantMap{{QStringLiteral("status"), 0}, {QStringLiteral("message"), QStringLiteral("Connection failed: ") + error}};
    };
    const Endpoint endpoint = endpointUrl(normalizeUrl(url), QStringLiteral("/check_url"));
    if (!endpoint.error.isEmpty())
        co_return connectionFailed(endpoint.error);
    const HttpHeaders headers = buildHeaders(false);
    const QByteArray body = OrderedJsonObject().insert(QStringLiteral("app_type"), QStringLiteral("quorvel")).toJson();
    const HttpResponse response = co_await Http::post(endpoint.url, headers, body);
    if (!response.ok)
        co_return connectionFailed(response.error);
    logLine(lcApi, QStringLiteral("Response status: %1").arg(response.status));
    logLine(lcApi, QStringLiteral("Response body: ") + QString::fromUtf8(response.body));
    if (response.status == 200) {
        QString error;
        const auto answer = parseJsonObject(response.body, &error);
        if (!answer)
            co_return connectionFailed(error);
        co_return answer->toVariantMap();
    }
    if (response.status == 404)
        co_return QVariantMap{{QStringLiteral("status"), 0},
                              {QStringLiteral("message"), QStringLiteral("Quorvel API not found. Please ensure the module is installed.")}};
    co_return QVariantMap{{QStringLiteral("status"), 0},
                          {QStringLiteral("message"), QStringLiteral("Server error: %1").arg(response.status)}};
}

QCoro::Task<QVariantMap> ApiService::authenticate(const QString &login, const QString &password)
{
    // Copies: the caller's strings need not outlive the first suspension.
    const QString user = login;
    const QString secret = password;
    const std::optional<QString> baseUrl = co_await getBaseUrl();
    const std::optional<QString> database = co_await getDatabaseName();
    if (!baseUrl || !database)
        co_return failure(QStringLiteral("URL or database not configured"));

    const auto connectionFailed = [](const QString &error) {
        logLine(lcApi, QStringLiteral("Error in authenticate: ") + error);
        return failure(QStringLiteral("Connection failed: ") + error);
    };
    const Endpoint endpoint = endpointUrl(*baseUrl, QStringLiteral("/authenticate"));
    if (!endpoint.error.isEmpty())
        co_return connectionFailed(endpoint.error);
    const HttpHeaders headers = buildHeaders(false);
    const QByteArray body = OrderedJsonObject()
                                .insert(QStringLiteral("db"), *database)
                                .insert(QStringLiteral("login"), user)
                                .insert(QStringLiteral("password"), secret)
                                .toJson();
    const HttpResponse response = co_await Http::post(endpoint.url, headers, body);
    if (!response.ok)
        co_return connectionFailed(response.error);
    logLine(lcApi, QStringLiteral("Auth Response status: %1").arg(response.status));
    logLine(lcApi, QStringLiteral("Auth Response body: ") + redactedAuthBody(response.body));

    if (response.status == 401 || response.status == 403)
        co_return failure(QStringLiteral("Invalid credentials or user does not exist"));
    if (response.status != 200)
        co_return failure(QStringLiteral("Server error: %1").arg(response.status));

    QString error;
    const auto answer = parseJsonObject(response.body, &error);
    if (!answer)
        co_return connectionFailed(error);
    logLine(lcApi, QStringLiteral("Auth response data: ") + formatLogValue(QJsonValue(redactedAuthObject(*answer))));

    const QJsonValue status = answer->value(QStringLiteral("status"));
    const QJsonValue token = answer->value(QStringLiteral("access_token"));
    // Only a non-empty text can serve as a bearer key.
    if (status.isDouble() && status.toDouble() == 1 && token.isString() && !token.toString().isEmpty()) {
        forgetCacheIfStoreReloaded();
        logLine(lcApi, QStringLiteral("Saving API key: ..."));
        cachedApiKey = token.toString();
        const quint64 generation = ++apiKeyGeneration;
        const bool stored = co_await storeApiKey(token.toString());
        if (!stored) {
            if (generation == apiKeyGeneration)
                cachedApiKey.reset();
            co_return connectionFailed(QStringLiteral("could not store the API key in the preferences store"));
        }
        co_return success(*answer);
    }
    const QJsonValue message = answer->value(QStringLiteral("message"));
    logLine(lcApi, QStringLiteral("Auth failed - status: %1, message: %2").arg(formatLogValue(status), formatLogValue(message)));
    if (message.isNull() || message.isUndefined())
        co_return failure(QStringLiteral("Authentication failed"));
    co_return failure(formatLogValue(message));
}

QCoro::Task<QVariantMap> ApiService::logout()
{
    const std::optional<QString> baseUrl = co_await getBaseUrl();
    const std::optional<QString> apiKey = co_await getApiKey();
    if (!baseUrl || !apiKey)
        co_return successMessage(QStringLiteral("Already logged out"));

    const Endpoint endpoint = endpointUrl(*baseUrl, QStringLiteral("/logout"));
    if (!endpoint.error.isEmpty()) {
        co_await clearSession();
        co_return successMessage(QStringLiteral("Logged out locally"));
    }
    const HttpHeaders headers = buildHeaders(true);
    const HttpResponse response = co_await Http::get(endpoint.url, headers);
    co_await clearSession();
    if (response.ok && response.status == 200)
        co_return successMessage(QStringLiteral("Logged out successfully"));
    co_return successMessage(QStringLiteral("Logged out locally"));
}

// ---- Work-data calls ----

QCoro::Task<QVariantMap> ApiService::getProjects()
{
    CallPlan call;
    call.path = QStringLiteral("/projects");
    call.failureText = QStringLiteral("Failed to get projects: %1");
    call.logName = QStringLiteral("getProjects");
    co_return co_await authenticatedCall(call);
}

QCoro::Task<QVariantMap> ApiService::getTasks(qint64 projectId)
{
    CallPlan call;
    call.method = Method::Post;
    call.path = QStringLiteral("/tasks");
    call.body = idBody(QStringLiteral("project_id"), projectId);
    call.failureText = QStringLiteral("Failed to get tasks");
    co_return co_await authenticatedCall(call);
}

QCoro::Task<QVariantMap> ApiService::getTaskDetails(qint64 taskId)
{
    CallPlan call;
    call.method = Method::Post;
    call.path = QStringLiteral("/task_details");
    call.body = idBody(QStringLiteral("task_id"), taskId);
    call.failureText = QStringLiteral("Failed to get task details");
    co_return co_await authenticatedCall(call);
}

QCoro::Task<QVariantMap> ApiService::getSettings()
{
    CallPlan call;
    call.path = QStringLiteral("/settings");
    call.failureText = QStringLiteral("Failed to get settings");
    co_return co_await authenticatedCall(call);
}

QCoro::Task<QVariantMap> ApiService::checkSettingsVersion()
{
    CallPlan call;
    call.path = QStringLiteral("/settings/check");
    call.failureText = QStringLiteral("Failed to check settings version");
    call.handle401 = false;
    co_return co_await authenticatedCall(call);
}

QCoro::Task<QVariantMap> ApiService::stopTimer()
{
    const std::optional<QString> baseUrl = co_await getBaseUrl();
    const std::optional<QString> apiKey = co_await getApiKey();
    if (!baseUrl || !apiKey)
        co_return failure(QStringLiteral("Not authenticated"));
    co_return successMessage(QStringLiteral("Timer stopped"));
}

// ---- Screenshot upload ----

QCoro::Task<QVariantMap> ApiService::uploadScreenshot(ScreenshotUpload upload)
{
    const std::optional<QString> baseUrl = co_await getBaseUrl();
    const std::optional<QString> apiKey = co_await getApiKey();
    if (!baseUrl || !apiKey)
        co_return failure(QStringLiteral("Not authenticated"));

    // The body holds the images' Base64 text (megabytes): it is written off the event loop.
    QCoro::Task<UploadBody> making = runOffLoop([upload] { return makeUploadBody(upload); });
    const UploadBody made = co_await making;
    const QByteArray &text = made.text;
    const qint64 count = made.count;
    const qint64 imageChars = made.imageChars;
    const qint64 totalChars = made.totalChars;
    const QStringList &shown = made.shown;
    logLine(lcApi, QStringLiteral("=== API Request Size Analysis ==="));
    logLine(lcApi, QStringLiteral("Endpoint: /timesheet/screenshot"));
    logLine(lcApi, QStringLiteral("Screenshots: %1 images, %2 MB").arg(count).arg(fixed2(imageChars / 1048576.0)));
    logLine(lcApi, QStringLiteral("Total request size: %1 KB (%2 MB)").arg(fixed2(totalChars / 1024.0), fixed2(totalChars / 1048576.0)));
    logLine(lcApi, QStringLiteral("Request body (excluding images): {") + shown.join(QStringLiteral(", ")) + QLatin1Char('}'));

    const Endpoint endpoint = endpointUrl(*baseUrl, QStringLiteral("/timesheet/screenshot"));
    if (!endpoint.error.isEmpty())
        co_return failure(QStringLiteral("Error: ") + endpoint.error);
    const HttpHeaders headers = buildHeaders(true);
    const HttpResponse response = co_await Http::post(endpoint.url, headers, text);
    if (!response.ok)
        co_return failure(QStringLiteral("Error: ") + response.error);
    if (response.status == 200) {
        QString error;
        const auto answer = parseJsonObject(response.body, &error);
        if (!answer)
            co_return failure(QStringLiteral("Error: ") + error);
        logLine(lcApi, QStringLiteral("Response size: %1 KB").arg(fixed2(utf16Length(response.body) / 1024.0)));
        logLine(lcApi, QString(33, QLatin1Char('=')));
        co_return success(*answer);
    }
    if (response.status == 401) {
        co_await clearSession();
        co_return failure(QStringLiteral("Authentication expired. Please login again."));
    }
    co_return failure(QStringLiteral("Failed to upload screenshot"));
}
