#include "services/server_settings_cache.h"

#include "common/clock.h"
#include "common/json_text.h"
#include "common/log.h"
#include "services/api_message_text.h"
#include "services/api_service.h"

namespace {

QString minutesText(double minutes)
{
    return formatLogValue(QVariant(minutes));
}

} // namespace

ServerSettingsCache::IdleThreshold ServerSettingsCache::idleThreshold() const
{
    if (!m_settings || !m_settings->idleThresholdMinutes.value)
        return {}; // a value that is not a number was logged when the settings arrived
    return {*m_settings->idleThresholdMinutes.value, formatLogValue(m_settings->idleThresholdMinutes.sent)};
}

QString ServerSettingsCache::captureMode() const
{
    // Only a text names a mode; anything else from the server means the combined image.
    return m_settings ? m_settings->captureMode.value.value_or(QStringLiteral("all")) : QStringLiteral("all");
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

QCoro::Task<ServerSettingsCache::Fetch> ServerSettingsCache::fetch(bool forceRefresh)
{
    logLine(lcEngine, QStringLiteral("Fetching settings from server..."));
    // A fetch time ahead of now means the clock was set back: the cache's age is unknown.
    const qint64 age = m_fetchedAt ? m_fetchedAt->secsTo(Clock::now()) : -1;
    if (!forceRefresh && m_settings && m_fetchedAt && age >= 0 && age / 60 <= 30) {
        logLine(lcEngine, QStringLiteral("Using cached settings, last fetched: ") + formatLogValue(QVariant(*m_fetchedAt)));
        logLine(lcEngine, QStringLiteral("Cached screenshot interval: %1 minutes").arg(minutesText(m_intervalMinutes)));
        co_return Fetch{false, true, {}, {}};
    }
    const ApiResult<CaptureSettings> result = co_await ApiService::getSettings();
    logLine(lcEngine, QStringLiteral("Settings API response: ") + result.logText());
    // An answer that names its status must be an accepted one: a refusal is no settings.
    const bool refused = result.isSuccess() && result.value().source.contains(QStringLiteral("status"))
                         && !result.value().status.accepted;
    if (!result.isSuccess() || refused) {
        const QString message = refused ? result.value().status.message : result.message();
        logLine(lcEngine, QStringLiteral("Failed to fetch settings: ") + message);
        const QString problem = message.isEmpty() ? QStringLiteral(QT_TRANSLATE_NOOP("ApiMessage", "Failed to load settings")) : message;
        co_return Fetch{false, false, problem, ApiMessageText::shown(problem)};
    }
    const CaptureSettings &settings = result.value();
    m_settings = settings;
    m_fetchedAt = Clock::now();
    const QString shown = formatLogValue(QJsonValue(settings.source));

    if (settings.intervalMinutes.hasWrongType()) {
        const QString problem = QStringLiteral(QT_TRANSLATE_NOOP("ApiMessage", "\"screenshot_time_interval\" is not a number: %1"))
                                    .arg(formatLogValue(settings.intervalMinutes.sent));
        logLine(lcEngine, QStringLiteral("Settings fetched from server: ") + shown);
        logLine(lcEngine, QStringLiteral("Error fetching settings from server: ") + problem);
        co_return Fetch{true, false, problem, ApiMessageText::shown(problem)};
    }
    if (settings.intervalMinutes.value)
        m_intervalMinutes = std::max(0.5, *settings.intervalMinutes.value);
    // A member the engine cannot use, named in English for the log and translated for the screen.
    const char *frame = nullptr;
    QString sent;
    if (settings.idleThresholdMinutes.hasWrongType()) {
        frame = QT_TR_NOOP("Idle threshold is not a number (%1); using 5 minutes");
        sent = formatLogValue(settings.idleThresholdMinutes.sent);
    } else if (settings.captureMode.hasWrongType()) {
        frame = QT_TR_NOOP("Capture mode is not text (%1); capturing all monitors");
        sent = formatLogValue(settings.captureMode.sent);
    } else if (settings.randomTiming.hasWrongType()) {
        frame = QT_TR_NOOP("Random timing is not a bool (%1); fixed interval");
        sent = formatLogValue(settings.randomTiming.sent);
    }
    const QString problem = frame ? QString::fromUtf8(frame).arg(sent) : QString();
    if (settings.idleThresholdMinutes.hasWrongType())
        logLine(lcEngine, problem);
    logLine(lcEngine, QStringLiteral("Settings fetched from server: ") + shown);
    logLine(lcEngine, QStringLiteral("Screenshot interval set to: %1 minutes").arg(minutesText(m_intervalMinutes)));
    emit refreshed();
    co_return Fetch{true, false, problem, frame ? tr(frame).arg(sent) : QString()};
}

QCoro::Task<> ServerSettingsCache::checkForUpdate()
{
    const ApiResult<SettingsVersion> result = co_await ApiService::checkSettingsVersion();
    if (!result.isSuccess())
        co_return;
    const SettingsVersion &version = result.value();
    const std::optional<qint64> received = version.integer();
    const QString oldHash = m_hash ? QString::number(*m_hash) : QStringLiteral("null");
    if ((version.isAbsent() && !m_hash) || (received && m_hash == received)) {
        logLine(lcEngine, QStringLiteral("Settings unchanged (hash: %1)").arg(oldHash));
        co_return;
    }
    logLine(lcEngine, QStringLiteral("Settings changed on server (old hash: %1, new hash: %2)").arg(oldHash, formatLogValue(version.hash)));
    if (!version.isAbsent() && !received) {
        logLine(lcEngine, QStringLiteral("Error checking settings version: hash %1 is not an integer").arg(formatLogValue(version.hash)));
        co_return;
    }
    m_hash = received;
    co_await fetch(true);
}
