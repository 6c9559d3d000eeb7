#pragma once

#include <QString>

#include <QCoro/QCoroTask>

#include <optional>

// The process's one server session: base URL, database name and API key, cached in memory and
// kept in the preferences store. The key lives in the desktop keyring where one is usable; a key
// still in the preferences file is moved there when it is read.
class ApiSessionStore
{
public:
    static ApiSessionStore &instance();

    void saveUrl(const QString &normalizedUrl);
    void saveDatabaseName(const QString &name);
    // Caches the key and stores it; false when no store took it. With forgetOnFailure, a key
    // that could not be stored is not kept in memory either (unless a newer save came meanwhile).
    QCoro::Task<bool> saveApiKey(const QString &key, bool forgetOnFailure = false);

    std::optional<QString> baseUrl();
    std::optional<QString> databaseName();
    QCoro::Task<std::optional<QString>> apiKey();
    // The cached key without reading any store (the request headers' source).
    std::optional<QString> cachedApiKey() const { return m_apiKey; }

    QCoro::Task<> clear(); // forgets the key everywhere; the address and database stay

private:
    ApiSessionStore() = default;
    void forgetCacheIfStoreReloaded();
    QCoro::Task<bool> storeApiKey(const QString &key);
    QCoro::Task<std::optional<QString>> loadApiKey();

    std::optional<QString> m_baseUrl;
    std::optional<QString> m_databaseName;
    std::optional<QString> m_apiKey;
    // Bumped whenever the key is saved or cleared, so a slower load does not overwrite the newer state.
    quint64 m_apiKeyGeneration = 0;
    // The store generation the cache was filled from.
    quint64 m_storeGeneration = 0;
};
