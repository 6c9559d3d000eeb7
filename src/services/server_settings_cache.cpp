#include "services/server_settings_cache.h"

#include "common/clock.h"
#include "common/json_text.h"
#include "common/log.h"
#include "services/api_service.h"

#include <cmath>

namespace {

bool isExactlyTrue(const QVariant &value)
{
    return value.typeId() == QMetaType::Bool && value.toBool();
}

bool isNumber(const QVariant &v)
{
    switch (v.typeId()) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
        return true;
    case QMetaType::Double:
        return std::isfinite(v.toDouble());
    default:
        return false;
    }
}

QString minutesText(double minutes)
{
    return formatLogValue(QVariant(minutes));
}

} // namespace

bool ServerSettingsCache::isRandomTiming() const
{
    return m_settings && isExactlyTrue(m_settings->value(QStringLiteral("is_random_screenshot")));
}

ServerSettingsCache::IdleThreshold ServerSettingsCache::idleThreshold() const
{
    const QVariant v = m_settings ? m_settings->value(QStringLiteral("idle_threshold")) : QVariant();
    if (!isNumber(v))
        return {}; // a value that is not a number was logged when the settings arrived
    return {v.toDouble(), formatLogValue(v)};
}

QString ServerSettingsCache::captureMode() const
{
    // Only a text names a mode; anything else from the server means the combined image.
    const QVariant mode = m_settings ? m_settings->value(QStringLiteral("capture_mode")) : QVariant();
    return mode.typeId() == QMetaType::QString ? mode.toString() : QStringLiteral("all");
}

void ServerSettingsCache::startChecking()
{
    if (m_checkTimer)
        return;
    m_checkTimer = new ClockTimer(this);
    m_checkTimer->setInterval(std::chrono::minutes(30));
    connect(m_checkTimer, &ClockTimer::timeout, this, [this] { QCoro::connect(checkForUpdate(), this, [] {}); });
    m_checkTimer->start();
}

QCoro::Task<> ServerSettingsCache::fetch(bool forceRefresh)
{
    logLine(lcEngine, QStringLiteral("Fetching settings from server..."));
    // A fetch time ahead of now means the clock was set back: the cache's age is unknown.
    const qint64 age = m_fetchedAt ? m_fetchedAt->secsTo(Clock::now()) : -1;
    if (!forceRefresh && m_settings && m_fetchedAt && age >= 0 && age / 60 <= 30) {
        logLine(lcEngine, QStringLiteral("Using cached settings, last fetched: ") + formatLogValue(QVariant(*m_fetchedAt)));
        logLine(lcEngine, QStringLiteral("Cached screenshot interval: %1 minutes").arg(minutesText(m_intervalMinutes)));
        co_return;
    }
    const ApiResult<CaptureSettings> result = co_await ApiService::getSettings();
    logLine(lcEngine, QStringLiteral("Settings API response: ") + result.logText());
    if (!result.isSuccess()) {
        logLine(lcEngine, QStringLiteral("Failed to fetch settings: ") + result.message());
        co_return;
    }
    m_settings = result.value().source.toVariantMap();
    m_fetchedAt = Clock::now();

    const QString intervalKey = QStringLiteral("screenshot_time_interval");
    if (m_settings->contains(intervalKey)) {
        const QVariant interval = m_settings->value(intervalKey);
        if (!isNumber(interval)) {
            logLine(lcEngine, QStringLiteral("Settings fetched from server: ") + formatLogValue(QVariant(*m_settings)));
            logLine(lcEngine, QStringLiteral("Error fetching settings from server: \"screenshot_time_interval\" is not a number: ")
                                  + formatLogValue(interval));
            co_return;
        }
        m_intervalMinutes = std::max(0.5, interval.toDouble());
    }
    const QVariant threshold = m_settings->value(QStringLiteral("idle_threshold"));
    if (threshold.isValid() && !isNumber(threshold))
        logLine(lcEngine, QStringLiteral("Idle threshold is not a number (%1); using 5 minutes").arg(formatLogValue(threshold)));
    logLine(lcEngine, QStringLiteral("Settings fetched from server: ") + formatLogValue(QVariant(*m_settings)));
    logLine(lcEngine, QStringLiteral("Screenshot interval set to: %1 minutes").arg(minutesText(m_intervalMinutes)));
    emit refreshed();
}

QCoro::Task<> ServerSettingsCache::checkForUpdate()
{
    const ApiResult<SettingsVersion> result = co_await ApiService::checkSettingsVersion();
    if (!result.isSuccess())
        co_return;
    const QVariant hash = result.value().hash.toVariant();
    const bool absent = !hash.isValid() || hash.isNull();
    std::optional<qint64> received;
    if (hash.typeId() == QMetaType::LongLong || hash.typeId() == QMetaType::Int)
        received = hash.toLongLong();
    else if (hash.typeId() == QMetaType::Double && std::isfinite(hash.toDouble())
             && hash.toDouble() == std::trunc(hash.toDouble()) && std::abs(hash.toDouble()) < 9.0e15)
        received = qint64(hash.toDouble());
    const QString oldHash = m_hash ? QString::number(*m_hash) : QStringLiteral("null");
    if ((absent && !m_hash) || (received && m_hash == received)) {
        logLine(lcEngine, QStringLiteral("Settings unchanged (hash: %1)").arg(oldHash));
        co_return;
    }
    logLine(lcEngine, QStringLiteral("Settings changed on server (old hash: %1, new hash: %2)").arg(oldHash, formatLogValue(hash)));
    if (!absent && !received) {
        logLine(lcEngine, QStringLiteral("Error checking settings version: hash %1 is not an integer").arg(formatLogValue(hash)));
        co_return;
    }
    m_hash = received;
    co_await fetch(true);
}
