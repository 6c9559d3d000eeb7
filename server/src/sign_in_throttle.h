#pragma once

#include <QByteArray>
#include <QHash>
#include <QString>

// Slows down guessing: after a few failed sign-ins for one login, or from one client address,
// each further attempt must wait a delay that doubles with every failure. The delay for a login
// stops growing at a short maximum, so an attacker cannot keep its real owner out for long, and
// failures are forgotten after a quiet while. Attempts on one login that are still being checked
// count as failures, so a burst sent at once is held back like a sequence; for an address they do
// not, so an office behind one address can sign in all at once. The table holds fixed-size digests,
// never the texts, and at most maxEntries of them: outside input cannot make it grow without end.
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
        qsizetype maxEntries = 100'000;
    };

    SignInThrottle() = default;
    explicit SignInThrottle(const Limits &limits) : m_limits(limits) {}

    // Whole seconds to wait before this attempt is taken (0: go ahead).
    qint64 retryAfterSeconds(const QString &login, const QString &address, qint64 nowMs);
    void started(const QString &login, const QString &address, qint64 nowMs);
    void finished(const QString &login, const QString &address, bool succeeded, qint64 nowMs);
    // The check could not be made (the server's own failure): neither a success nor a guess.
    void abandoned(const QString &login, const QString &address, qint64 nowMs);

    qsizetype size() const { return m_entries.size(); }

private:
    struct Entry
    {
        int failures = 0;
        int inFlight = 0;
        qint64 lastFailureMs = 0;
    };
    qint64 waitMs(const QByteArray &key, int freeFailures, bool inFlightCounts, qint64 maxDelayMs, qint64 nowMs);
    Entry &entry(const QByteArray &key, qint64 nowMs);
    // Sweeps out entries quiet for forgetAfterMs; at most once a second unless `now` is asked.
    void forgetOld(qint64 nowMs, bool now = false);
    void makeRoom();

    Limits m_limits;
    QHash<QByteArray, Entry> m_entries;
    qint64 m_lastSweepMs = 0;
};
