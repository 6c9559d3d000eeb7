/*
 * Counts failures and checks in flight per login and per client address. Each is kept under a
 * 17-byte key: a kind letter followed by the first 16 bytes of the text's SHA-256. Callers ask
 * retryAfterSeconds, then call started, and close each attempt with finished or abandoned. waitMs
 * turns these counters into a doubling delay. forgetOld sweeps out quiet entries, and entry makes
 * room when the table is full.
 */
#include "sign_in_throttle.h"

#include <QCryptographicHash>

#include <algorithm>

namespace {
QByteArray digest(char kind, const QString &text)
{
    // The kind letter keeps a login and an address with the same text in separate entries.
    return kind + QCryptographicHash::hash(text.toUtf8(), QCryptographicHash::Sha256).left(16);
}
QByteArray loginKey(const QString &login)
{
    return digest('L', login);
}
QByteArray addressKey(const QString &address)
{
    return digest('A', address);
}
} // namespace

qint64 SignInThrottle::waitMs(const QByteArray &key, int freeFailures, bool inFlightCounts, qint64 maxDelayMs,
                              qint64 nowMs)
{
    const auto it = m_entries.constFind(key);
    // With the login defaults (5 free), 4 failures plus 1 check in flight reach 5 and are
    // throttled; for an address only failures count.
    if (it == m_entries.cend() || it->failures + (inFlightCounts ? it->inFlight : 0) < freeFailures)
        return 0;
    if (it->inFlight > 0)
        return m_limits.firstDelayMs; // one attempt at a time once the free ones are used
    // Capping the shift at 30 keeps firstDelayMs << over from overflowing. Example: 7 failures
    // with 5 free gives over 2, so 1000 ms becomes 4000 ms.
    const int over = std::min(it->failures - freeFailures, 30);
    const qint64 delay = std::min(m_limits.firstDelayMs << over, maxDelayMs);
    // The delay runs from the last failure; once it has passed the wait is 0, never negative.
    return std::max<qint64>(0, it->lastFailureMs + delay - nowMs);
}

qint64 SignInThrottle::retryAfterSeconds(const QString &login, const QString &address, qint64 nowMs)
{
    forgetOld(nowMs);
    const qint64 wait = std::max(
        waitMs(loginKey(login), m_limits.freeFailuresPerLogin, true, m_limits.maxLoginDelayMs, nowMs),
        waitMs(addressKey(address), m_limits.freeFailuresPerAddress, false, m_limits.maxAddressDelayMs, nowMs));
    // Rounds up to whole seconds: 1 ms becomes 1 s and 1000 ms stays 1 s.
    return (wait + 999) / 1000;
}

SignInThrottle::Entry &SignInThrottle::entry(const QByteArray &key, qint64 nowMs)
{
    // Only a new key can grow the table. When the table is full, a forced sweep runs first, and
    // makeRoom runs only if that freed nothing.
    if (!m_entries.contains(key) && m_entries.size() >= m_limits.maxEntries) {
        forgetOld(nowMs, true);
        if (m_entries.size() >= m_limits.maxEntries)
            makeRoom();
    }
    // operator[] inserts a zeroed Entry for a new key.
    return m_entries[key];
}

void SignInThrottle::started(const QString &login, const QString &address, qint64 nowMs)
{
    ++entry(loginKey(login), nowMs).inFlight;
    ++entry(addressKey(address), nowMs).inFlight;
}

void SignInThrottle::finished(const QString &login, const QString &address, bool succeeded, qint64 nowMs)
{
    for (const QByteArray &key : {loginKey(login), addressKey(address)}) {
        Entry &e = entry(key, nowMs);
        // Clamped at zero, so a call without a matching started leaves the count at 0.
        e.inFlight = std::max(0, e.inFlight - 1);
        if (!succeeded) {
            ++e.failures;
            e.lastFailureMs = nowMs;
        }
    }
    // The owner got in: the login's count starts again. The address keeps its count, so one
    // account of its own does not let a client reset its guessing at others.
    if (succeeded)
        m_entries.remove(loginKey(login));
}

void SignInThrottle::abandoned(const QString &login, const QString &address, qint64 nowMs)
{
    for (const QByteArray &key : {loginKey(login), addressKey(address)}) {
        Entry &e = entry(key, nowMs);
        e.inFlight = std::max(0, e.inFlight - 1);
    }
}

void SignInThrottle::forgetOld(qint64 nowMs, bool now)
{
    // A clock that went backwards (nowMs below the last sweep) forces a sweep instead of skipping
    // one.
    if (!now && nowMs - m_lastSweepMs < 1000 && nowMs >= m_lastSweepMs)
        return;
    m_lastSweepMs = nowMs;
    for (auto it = m_entries.begin(); it != m_entries.end();) {
        // Entries with checks in flight stay however old they are, so the later finished or
        // abandoned still finds their counts.
        if (it->inFlight == 0 && nowMs - it->lastFailureMs > m_limits.forgetAfterMs)
            it = m_entries.erase(it);
        else
            ++it;
    }
}

void SignInThrottle::makeRoom()
{
    // Full of recent failures: the older half goes, those with checks in flight stay.
    QList<qint64> times;
    times.reserve(m_entries.size());
    for (const Entry &e : std::as_const(m_entries))
        times << e.lastFailureMs;
    // nth_element places the median lastFailureMs at middle, and every entry at or below it may
    // go. Example: times 10, 20, 30, 40 give cut 30, so three of four are removed.
    auto middle = times.begin() + times.size() / 2;
    std::nth_element(times.begin(), middle, times.end());
    const qint64 cut = *middle;
    for (auto it = m_entries.begin(); it != m_entries.end();) {
        if (it->inFlight == 0 && it->lastFailureMs <= cut)
            it = m_entries.erase(it);
        else
            ++it;
    }
}
