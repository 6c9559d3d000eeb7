#include "services/api_session_store.h"

#include "common/log.h"
#include "platform/preferences_store.h"
#include "platform/secret_store.h"

namespace {

const QString baseUrlKey = QStringLiteral("base_url");
const QString databaseNameKey = QStringLiteral("database_name");
const QString apiKeyKey = QStringLiteral("api_key");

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

QString presenceText(const std::optional<QString> &secret)
{
    return secret ? QStringLiteral("...") : QStringLiteral("null...");
}

} // namespace

ApiSessionStore &ApiSessionStore::instance()
{
    static ApiSessionStore store;
    return store;
}

// The cache mirrors the stored session: once the store has re-read its file, read again too.
void ApiSessionStore::forgetCacheIfStoreReloaded()
{
    const quint64 generation = PreferencesStore::instance().generation();
    if (generation == m_storeGeneration)
        return;
    m_storeGeneration = generation;
    m_baseUrl.reset();
    m_databaseName.reset();
    m_apiKey.reset();
    ++m_apiKeyGeneration;
}

void ApiSessionStore::saveUrl(const QString &normalizedUrl)
{
    forgetCacheIfStoreReloaded();
    m_baseUrl = normalizedUrl;
    storeText(baseUrlKey, normalizedUrl);
}

void ApiSessionStore::saveDatabaseName(const QString &name)
{
    forgetCacheIfStoreReloaded();
    m_databaseName = name;
    storeText(databaseNameKey, name);
}

QCoro::Task<bool> ApiSessionStore::saveApiKey(const QString &key, bool forgetOnFailure)
{
    forgetCacheIfStoreReloaded();
    const QString copy = key; // the caller's text need not outlive the first suspension
    m_apiKey = copy;
    const quint64 generation = ++m_apiKeyGeneration;
    const bool stored = co_await storeApiKey(copy);
    if (!stored && forgetOnFailure && generation == m_apiKeyGeneration)
        m_apiKey.reset();
    co_return stored;
}

std::optional<QString> ApiSessionStore::baseUrl()
{
    forgetCacheIfStoreReloaded();
    if (!m_baseUrl)
        m_baseUrl = readStoredText(baseUrlKey);
    return m_baseUrl;
}

std::optional<QString> ApiSessionStore::databaseName()
{
    forgetCacheIfStoreReloaded();
    if (!m_databaseName)
        m_databaseName = readStoredText(databaseNameKey);
    return m_databaseName;
}

QCoro::Task<std::optional<QString>> ApiSessionStore::apiKey()
{
    forgetCacheIfStoreReloaded();
    if (!m_apiKey) {
        const quint64 generation = m_apiKeyGeneration;
        std::optional<QString> loaded = co_await loadApiKey();
        // A save or clear that finished meanwhile is newer than what was read.
        if (generation == m_apiKeyGeneration)
            m_apiKey = std::move(loaded);
        logLine(lcApi, QStringLiteral("Loaded API key from prefs: ") + presenceText(m_apiKey));
    }
    co_return std::optional<QString>(m_apiKey); // a copy: QCoro moves from a returned lvalue
}

QCoro::Task<> ApiSessionStore::clear()
{
    forgetCacheIfStoreReloaded();
    m_apiKey.reset();
    ++m_apiKeyGeneration;
    PreferencesStore::instance().remove(apiKeyKey);
    co_await SecretStore::remove(apiKeyKey);
}

// The key belongs in the desktop keyring; the private preferences file (mode 0600) holds it only
// on a desktop without a usable keyring.
QCoro::Task<bool> ApiSessionStore::storeApiKey(const QString &key)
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
QCoro::Task<std::optional<QString>> ApiSessionStore::loadApiKey()
{
    const quint64 generation = m_apiKeyGeneration;
    std::optional<QString> fromKeyring = co_await SecretStore::read(apiKeyKey);
    if (fromKeyring) {
        // The keyring's copy wins; none may stay behind in the clear.
        auto &store = PreferencesStore::instance();
        if (generation == m_apiKeyGeneration && store.contains(apiKeyKey)) {
            store.remove(apiKeyKey);
            logLine(lcApi, QStringLiteral("Removed a leftover API key from the preferences file"));
        }
        co_return fromKeyring;
    }
    std::optional<QString> key = readStoredText(apiKeyKey);
    if (!key || generation != m_apiKeyGeneration)
        co_return key;
    const bool moved = co_await SecretStore::write(apiKeyKey, *key);
    if (moved) {
        if (generation == m_apiKeyGeneration)
            PreferencesStore::instance().remove(apiKeyKey);
        logLine(lcApi, QStringLiteral("Moved the API key from the preferences file into the keyring"));
    }
    co_return key;
}
