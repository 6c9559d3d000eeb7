#pragma once

#include <QString>

#include <optional>

class Database;

// Bearer keys: 256 random bits handed out once; only their SHA-256 is stored. A key is found
// by a short prefix of its hash and then compared in full in constant time.
class ApiKeys
{
public:
    explicit ApiKeys(Database &db) : m_db(db) {}

    // A fresh key for the user, or an empty text on a storage failure (*error set).
    QString issue(qint64 userId, QString *error);
    // The id of the active user who holds this unrevoked key; nothing for no such key, and
    // nothing with *error set when the database could not be asked.
    std::optional<qint64> userFor(const QString &key, QString *error = nullptr);
    bool revoke(const QString &key, QString *error);
    // Revokes every key of the user; answers how many were live.
    int revokeAll(qint64 userId, QString *error);

    static QString hashOf(const QString &key);

private:
    Database &m_db;
};
