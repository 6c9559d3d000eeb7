#pragma once

#include <QString>

// Salted PBKDF2-SHA256 password hashes, stored as
// "pbkdf2_sha256$<iterations>$<salt base64>$<hash base64>" so the cost can rise later
// without invalidating stored hashes.
class PasswordHasher
{
public:
    static constexpr int defaultIterations = 210000;

    static QString hash(const QString &password, int iterations = defaultIterations);
    static bool verify(const QString &password, const QString &stored);
    // A random password for generated accounts: letters and digits only, easy to type.
    static QString generatePassword(int length = 16);
};
