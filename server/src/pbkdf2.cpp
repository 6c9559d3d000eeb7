/*
 * Derives keys with PBKDF2 over HMAC-SHA256 and compares byte strings without stopping at the
 * first difference.
 */
#include "pbkdf2.h"

#include <QMessageAuthenticationCode>
#include <QtEndian>

QByteArray pbkdf2HmacSha256(const QByteArray &password, const QByteArray &salt, int iterations,
                            int derivedKeyLength)
{
    constexpr int hashLength = 32;
    if (iterations < 1 || derivedKeyLength < 1)
        return {};

    QMessageAuthenticationCode mac(QCryptographicHash::Sha256, password);
    QByteArray derived;
    // Room for one extra hash block, since the last block is appended whole before truncation.
    derived.reserve(derivedKeyLength + hashLength);
    // Blocks are produced until the length is reached: 32 bytes take one block, 40 take two, cut
    // back to 40.
    for (quint32 block = 1; derived.size() < derivedKeyLength; ++block) {
        char blockIndex[4];
        // The block number follows the salt as four big-endian bytes, counting from 1.
        qToBigEndian(block, blockIndex);
        mac.reset();
        mac.addData(salt);
        mac.addData(blockIndex, 4);
        QByteArray u = mac.result();
        QByteArray t = u;
        // Each round hashes the previous round's output and XORs it into the block; iterations of
        // 1 leaves T equal to the first MAC.
        for (int i = 1; i < iterations; ++i) {
            mac.reset();
            mac.addData(u);
            u = mac.result();
            for (int j = 0; j < hashLength; ++j)
                t[j] = char(t[j] ^ u[j]);
        }
        derived.append(t);
    }
    derived.truncate(derivedKeyLength);
    return derived;
}

bool constantTimeEquals(QByteArrayView a, QByteArrayView b)
{
    // Lengths are compared first, so only the length, not the content, can affect how long this
    // takes.
    if (a.size() != b.size())
        return false;
    unsigned char diff = 0;
    // Every byte is visited and differences are ORed together, with no early exit.
    for (qsizetype i = 0; i < a.size(); ++i)
        diff |= static_cast<unsigned char>(a[i]) ^ static_cast<unsigned char>(b[i]);
    return diff == 0;
}
