#include "sign_in_throttle.h"

namespace {
QString loginKey(const QString &login)
{
    return QStringLiteral("login:") + login;
}
QString addressKey(const QString &address)
{
    return QStringLiteral("address:") + address;
}
} // namespace

qint64 SignInThrottle::waitMs(const QString &key, int freeFailures, qint64 maxDelayMs, qint64 nowMs)
{
    const auto it = m_entries.constFind(key);
    if (it == m_entries.cend() || it->failures + it->inFlight < freeFailures)
        return 0;
    if (it->inFlight > 0)
        return m_limits.firstDelayMs; // one attempt at a time once the free ones are used
    const int over = std::min(it->failures - freeFailures, 30);
    const qint64 delay = std::min(m_limits.firstDelayMs << over, maxDelayMs);
    return std::max<qint64>(0, it->lastFailureMs + delay - nowMs);
}

qint64 SignInThrottle::retryAfterSeconds(const QString &login, const QString &address, qint64 nowMs)
{
    forgetOld(nowMs);
    const qint64 wait = std::max(waitMs(loginKey(login), m_limits.freeFailuresPerLogin, m_limits.maxLoginDelayMs, nowMs),
                                 waitMs(addressKey(address), m_limits.freeFailuresPerAddress,
                                        m_limits.maxAddressDelayMs, nowMs));
    return (wait + 999) / 1000;
}

void SignInThrottle::started(const QString &login, const QString &address)
{
    ++m_entries[loginKey(login)].inFlight;
    ++m_entries[addressKey(address)].inFlight;
}

void SignInThrottle::finished(const QString &login, const QString &address, bool succeeded, qint64 nowMs)
{
    for (const QString &key : {loginKey(login), addressKey(address)}) {
        Entry &e = m_entries[key];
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

void SignInThrottle::forgetOld(qint64 nowMs)
{
    for (auto it = m_entries.begin(); it != m_entries.end();) {
        if (it->inFlight == 0 && nowMs - it->lastFailureMs > m_limits.forgetAfterMs)
            it = m_entries.erase(it);
        else
            ++it;
    }
}
