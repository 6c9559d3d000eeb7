#pragma once

#include <QHash>
#include <QString>

// Slows down guessing: after a few failed sign-ins for one login, or from one client address,
// each further attempt must wait a delay that doubles with every failure. The delay for a login
// stops growing at a short maximum, so an attacker cannot keep its real owner out for long, and
// failures are forgotten after a quiet while. Attempts still being checked count too, so a burst
// sent at once is held back like a sequence.
class SignInThrottle
{
public:
    struct Limits
    {
        int freeFailuresPerLogin = 5;
        int freeFailuresPerAddress = 20;
        qint64 firstDelayMs = 1000;
        qint64 maxLoginDelayMs = 30'000;
        qint64 maxAddressDelayMs = 300'000;
        qint64 forgetAfterMs = 15 * 60'000;
    };

    SignInThrottle() = default;
    explicit SignInThrottle(const Limits &limits) : m_limits(limits) {}

    // Whole seconds to wait before this attempt is taken (0: go ahead).
    qint64 retryAfterSeconds(const QString &login, const QString &address, qint64 nowMs);
    void started(const QString &login, const QString &address);
    void finished(const QString &login, const QString &address, bool succeeded, qint64 nowMs);

private:
    struct Entry
    {
        int failures = 0;
        int inFlight = 0;
        qint64 lastFailureMs = 0;
    };
    qint64 waitMs(const QString &key, int freeFailures, qint64 maxDelayMs, qint64 nowMs);
    void forgetOld(qint64 nowMs);

    Limits m_limits;
    QHash<QString, Entry> m_entries; // "login:<login>" and "address:<address>"
};
