/*
 * Builds and checks self-describing password hashes. hash draws a fresh 16-byte salt, derives 32
 * bytes with PBKDF2-SHA256 and joins scheme, iteration count, salt and hash with '$'. verify reads
 * the cost, salt and length back from that string, so hashes made at any iteration count still
 * verify. generatePassword draws characters from a reduced alphabet with the system generator.
 */
#include "password_hasher.h"

#include "constant_time.h"

#include <QPasswordDigestor>

#include <QRandomGenerator>
#include <QStringList>

namespace {
constexpr int saltBytes = 16;
constexpr int hashBytes = 32;
const QString scheme = QStringLiteral("pbkdf2_sha256");

QByteArray randomBytes(int count)
{
    QByteArray bytes(count, Qt::Uninitialized);
    // The generator fills whole 32-bit words, so count must be a multiple of 4; 16 bytes is 4
    // words.
    QRandomGenerator::system()->generate(reinterpret_cast<quint32 *>(bytes.data()),
                                         reinterpret_cast<quint32 *>(bytes.data() + count));
    return bytes;
}
} // namespace

QString PasswordHasher::hash(const QString &password, int iterations)
{
    const QByteArray salt = randomBytes(saltBytes);
    const QByteArray derived =
        QPasswordDigestor::deriveKeyPbkdf2(QCryptographicHash::Sha256, password.toUtf8(), salt, iterations, hashBytes);
    // With the defaults this gives "pbkdf2_sha256$210000$" followed by 24 base64 characters of
    // salt, '$', and 44 characters of hash.
    return QStringList{scheme, QString::number(iterations), QString::fromLatin1(salt.toBase64()),
                       QString::fromLatin1(derived.toBase64())}
        .join(QLatin1Char('$'));
}

bool PasswordHasher::verify(const QString &password, const QString &stored)
{
    const QStringList parts = stored.split(QLatin1Char('$'));
    // Any other field count, including a '$' inside a field, or another scheme name, fails the
    // check instead of being guessed at.
    if (parts.size() != 4 || parts[0] != scheme)
        return false;
    bool ok = false;
    const int iterations = parts[1].toInt(&ok);
    if (!ok || iterations < 1)
        return false;
    const auto salt = QByteArray::fromBase64Encoding(parts[2].toLatin1(),
                                                     QByteArray::AbortOnBase64DecodingErrors);
    const auto expected = QByteArray::fromBase64Encoding(parts[3].toLatin1(),
                                                         QByteArray::AbortOnBase64DecodingErrors);
    // An empty stored hash is refused here; otherwise any password would derive zero bytes and
    // compare equal to it.
    if (!salt || !expected || expected.decoded.isEmpty())
        return false;
    // The derived length is taken from the stored hash, so a stored hash of another length is
    // compared byte for byte.
    const QByteArray derived = QPasswordDigestor::deriveKeyPbkdf2(QCryptographicHash::Sha256, password.toUtf8(), salt.decoded,
                                                                  iterations, quint64(expected.decoded.size()));
    return constantTimeEquals(derived, expected.decoded);
}

QString PasswordHasher::generatePassword(int length)
{
    // No 0/O, 1/l/I: the demo password is read off a terminal and typed by hand.
    static const QString alphabet = QStringLiteral("abcdefghijkmnopqrstuvwxyzABCDEFGHJKLMNPQRSTUVWXYZ23456789");
    QString out;
    out.reserve(length);
    auto *rng = QRandomGenerator::system();
    for (int i = 0; i < length; ++i)
        out.append(alphabet.at(int(rng->bounded(quint32(alphabet.size())))));
    return out;
}
