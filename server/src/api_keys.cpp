/*
 * Issues, looks up and revokes bearer API keys kept in the api_keys table. issue creates a random
 * key and stores only its SHA-256 hex hash, plus the hash's first 16 characters as a lookup value;
 * the plain key is returned to the caller and not stored. userFor and revoke hash the presented
 * key and fetch the rows sharing that lookup prefix. They accept a row only when the full stored
 * hash matches in constant time. Revocation stamps revoked_at instead of deleting rows, and both
 * lookups skip stamped rows.
 */
#include "api_keys.h"

#include "database.h"
#include "constant_time.h"
#include "common/clock.h"

#include <QCryptographicHash>
#include <QRandomGenerator>

namespace {
constexpr int keyBytes = 32;
constexpr int lookupLength = 16;

qint64 nowSecs()
{
    return Clock::currentMSecsSinceEpoch() / 1000;
}
} // namespace

QString ApiKeys::hashOf(const QString &key)
{
    return QString::fromLatin1(QCryptographicHash::hash(key.toUtf8(), QCryptographicHash::Sha256).toHex());
}

QString ApiKeys::issue(qint64 userId, QString *error)
{
    // Fills 32 random bytes from the system generator as eight 32-bit words. Base64url without
    // padding turns them into a 43-character key.
    QByteArray raw(keyBytes, Qt::Uninitialized);
    QRandomGenerator::system()->generate(reinterpret_cast<quint32 *>(raw.data()),
                                         reinterpret_cast<quint32 *>(raw.data() + keyBytes));
    const QString key = QString::fromLatin1(
        raw.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
    const QString hash = hashOf(key);
    // The prefix gives the query an index-friendly value to search by; the full hash is kept for
    // the comparison.
    if (!m_db.run(QStringLiteral("INSERT INTO api_keys (user_id, lookup, key_hash, created_at) VALUES (?, ?, ?, ?)"),
                  {userId, hash.left(lookupLength), hash, nowSecs()}, error))
        return {};
    return key;
}

std::optional<qint64> ApiKeys::userFor(const QString &key, QString *failure)
{
    // An empty key is answered with no user and no failure text.
    if (key.isEmpty())
        return std::nullopt;
    const QString hash = hashOf(key);
    QString error;
    auto q = m_db.run(QStringLiteral("SELECT k.id, k.key_hash, k.user_id, k.last_used_at FROM api_keys k"
                                     " JOIN users u ON u.id = k.user_id"
                                     " WHERE k.lookup = ? AND k.revoked_at IS NULL AND u.active = 1"),
                      {hash.left(lookupLength)}, &error);
    if (!q) {
        if (failure)
            *failure = error;
        return std::nullopt;
    }
    // Several keys can share a lookup prefix, so each candidate row is compared against the full
    // hash.
    while (q->next()) {
        if (constantTimeEquals(q->value(1).toString().toLatin1(), hash.toLatin1())) {
            const qint64 user = q->value(2).toLongLong();
            // Noted a minute at a time at most: a write on every request would queue every
            // request behind the uploads being stored.
            const qint64 now = nowSecs();
            // With last_used_at at 1000, a use at 1059 writes nothing and a use at 1060 stores
            // 1060. A failure of this write does not change the answer.
            if (q->value(3).isNull() || now - q->value(3).toLongLong() >= 60)
                m_db.run(QStringLiteral("UPDATE api_keys SET last_used_at = ? WHERE id = ?"), {now, q->value(0)}, &error);
            return user;
        }
    }
    return std::nullopt;
}

bool ApiKeys::revoke(const QString &key, QString *error)
{
    const QString hash = hashOf(key);
    auto q = m_db.run(QStringLiteral("SELECT id, key_hash FROM api_keys WHERE lookup = ? AND revoked_at IS NULL"),
                      {hash.left(lookupLength)}, error);
    if (!q)
        return false;
    QVariant id;
    // Scans every candidate without stopping at a match.
    while (q->next())
        if (constantTimeEquals(q->value(1).toString().toLatin1(), hash.toLatin1()))
            id = q->value(0);
    if (!id.isValid()) {
        *error = QStringLiteral("unknown key");
        return false;
    }
    return bool(m_db.run(QStringLiteral("UPDATE api_keys SET revoked_at = ? WHERE id = ?"), {nowSecs(), id}, error));
}

int ApiKeys::revokeAll(qint64 userId, QString *error)
{
    auto q = m_db.run(QStringLiteral("UPDATE api_keys SET revoked_at = ? WHERE user_id = ? AND revoked_at IS NULL"),
                      {nowSecs(), userId}, error);
    // numRowsAffected counts only keys that were still live; -1 reports a failed update.
    return q ? q->numRowsAffected() : -1;
}
