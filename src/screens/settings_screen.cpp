/*
 * Shows the tracking engine's screenshot settings and the user's three switches. Settings come
 * from the engine's settings cache whenever it holds them, and each time they are shown they are
 * also written to the preferences store. When neither a fetch nor the cache gives any, that stored
 * copy is read back with the offline notice. The switches are read when the screen starts, and
 * each change is stored at once; start-with-system also changes the autostart entry. Every
 * settings property shares the `changed` signal.
 */
#include "screens/settings_screen.h"

#include "common/json_text.h"
#include "common/log.h"
#include "platform/preferences_store.h"
#include "screens/display_format.h"
#include "services/server_settings_cache.h"
#include "services/tracking_engine.h"
#include "utils/startup_manager.h"
#include "utils/user_preferences.h"

#include <QPointer>


namespace {

// Keys of the local copy; saving and loading use the same four keys.
const QString CaptureMode = QStringLiteral("capture_mode");
const QString Interval = QStringLiteral("screenshot_interval");
const QString IsRandom = QStringLiteral("is_random_screenshot");
const QString IdleThreshold = QStringLiteral("idle_threshold");

// Only numeric types count, so a stored text such as "5" is ignored and the default kept.
bool isNumber(const QVariant &value)
{
    switch (value.typeId()) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Double:
        return true;
    default:
        return false;
    }
}

} // namespace

// The refresh handler also clears any error and the offline notice, since the values now come from
// the engine.
SettingsScreen::SettingsScreen(QObject *parent) : QObject(parent)
{
    // The engine's half-hourly check changes the screen with the engine.
    connect(&TrackingEngine::instance()->settingsCache(), &ServerSettingsCache::refreshed, this, [this] {
        showEngineSettings();
        m_errorMessage.clear();
        m_showsLocalCopy = false;
        emit changed();
    });
}

void SettingsScreen::start()
{
    // The cached values are shown at once, so the screen is not empty while the fetch runs.
    if (TrackingEngine::instance()->settingsCache().hasSettings()) {
        showEngineSettings();
        emit changed();
    }
    loadSettings();
    // The switches are read alongside the settings fetch, not after it.
    QCoro::connect(readUserPreferences(), this, [] {});
}

QString SettingsScreen::captureModeValue() const
{
    // An unknown mode is shown as its raw text; with no settings the value is empty.
    const QString mode = m_settings ? m_settings->captureMode : QString();
    if (mode == QStringLiteral("all"))
        return tr("All Monitors (Combined)");
    if (mode == QStringLiteral("active"))
        return tr("Active Monitor Only");
    if (mode == QStringLiteral("individual"))
        return tr("All Monitors Individually");
    return mode;
}

QString SettingsScreen::captureModeDescription() const
{
    const QString mode = m_settings ? m_settings->captureMode : QString();
    if (mode == QStringLiteral("all"))
        return tr("Capture all screens in a single image");
    if (mode == QStringLiteral("active"))
        return tr("Capture only the monitor with mouse cursor");
    if (mode == QStringLiteral("individual"))
        return tr("Capture each monitor as separate images");
    // Text for an unknown or absent mode.
    return tr("Which monitors to capture");
}

QString SettingsScreen::randomValue() const
{
    return m_settings && m_settings->randomTiming ? tr("Enabled") : tr("Disabled");
}

QString SettingsScreen::randomDescription() const
{
    return m_settings && m_settings->randomTiming
        ? tr("Screenshots taken randomly between 3-10 minutes")
        : tr("Screenshots taken at fixed intervals");
}

bool SettingsScreen::showInterval() const
{
    // The interval is hidden only when random timing is on; with no settings it is shown.
    return !(m_settings && m_settings->randomTiming);
}

QString SettingsScreen::intervalValue() const
{
    // With no settings an empty QVariant is passed, which the interval format reads as 5 minutes.
    return DisplayFormat::interval(m_settings ? QVariant(m_settings->intervalMinutes) : QVariant());
}

QString SettingsScreen::idleValue() const
{
    // With no settings the default is 5, the same as ShownSettings. For example, 0 gives
    // "Disabled" and 2.5 gives "2.5 minutes".
    const double idle = m_settings ? m_settings->idleThresholdMinutes : 5;
    return idle <= 0 ? tr("Disabled") : tr("%1 minutes").arg(idle);
}

QString SettingsScreen::idleDescription() const
{
    const double idle = m_settings ? m_settings->idleThresholdMinutes : 5;
    return idle <= 0 ? tr("Screenshots continue during inactivity")
                     : tr("Screenshots pause after %1 minutes of inactivity").arg(idle);
}

void SettingsScreen::loadSettings()
{
    QCoro::connect(fetchSettings(), this, [] {});
}

SettingsScreen::ShownSettings SettingsScreen::shownSettings(const ServerSettingsCache &cache)
{
    return {cache.captureMode(), cache.intervalMinutes(), cache.isRandomTiming(), cache.idleThreshold().minutes};
}

// What the engine uses now, kept locally for a start without the server.
void SettingsScreen::showEngineSettings()
{
    // Whatever the engine's cache holds becomes the offline copy too, and loading ends.
    m_settings = shownSettings(TrackingEngine::instance()->settingsCache());
    m_isLoading = false;
    saveSettingsLocally();
}

QCoro::Task<> SettingsScreen::fetchSettings()
{
    QPointer<SettingsScreen> self(this);
    // The loading state is shown only when nothing is shown yet, so a refresh keeps the current
    // values visible.
    if (!m_settings) {
        m_isLoading = true;
        m_errorMessage.clear();
        emit changed();
    }
    const ServerSettingsCache::Fetch fetch = co_await TrackingEngine::instance()->refreshSettings();
    // The screen may be gone after the await; no member is touched then.
    if (!self)
        co_return;
    if (fetch.stored) {
        showEngineSettings();
        // A member the engine could not use is named; the values are still the ones it uses.
        m_errorMessage = fetch.problem.isEmpty() ? QString() : tr("Error loading settings: %1").arg(fetch.shownProblem);
        m_showsLocalCopy = false;
    } else if (TrackingEngine::instance()->settingsCache().hasSettings()) {
        // A failure keeps what the engine goes on with.
        showEngineSettings();
        m_errorMessage = fetch.shownProblem;
        m_showsLocalCopy = false;
    } else {
        // Nothing fetched in this run: the local copy, with the notice.
        logLine(lcScreens, QStringLiteral("Error loading settings: ") + fetch.problem);
        // Loading must end here too, since showEngineSettings, which also clears it, is not called
        // on this path.
        m_isLoading = false;
        loadSettingsLocally();
    }
    // One `changed` signal refreshes every settings property at once.
    emit changed();
}

void SettingsScreen::saveSettingsLocally()
{
    // With nothing shown there is nothing to keep, and the stored copy stays as it was.
    if (!m_settings)
        return;
    auto &store = PreferencesStore::instance();
    store.setValue(CaptureMode, m_settings->captureMode);
    store.setValue(Interval, m_settings->intervalMinutes);
    store.setValue(IsRandom, m_settings->randomTiming);
    store.setValue(IdleThreshold, m_settings->idleThresholdMinutes);
}

void SettingsScreen::loadSettingsLocally()
{
    const auto &store = PreferencesStore::instance();
    // Each stored value replaces a default only when its type fits. Example: an interval stored as
    // the text "10" leaves 5.
    ShownSettings settings; // the engine's defaults
    const QVariant mode = store.value(CaptureMode);
    if (mode.typeId() == QMetaType::QString)
        settings.captureMode = mode.toString();
    const QVariant interval = store.value(Interval);
    if (isNumber(interval))
        settings.intervalMinutes = interval.toDouble();
    const QVariant random = store.value(IsRandom);
    if (random.typeId() == QMetaType::Bool)
        settings.randomTiming = random.toBool();
    const QVariant idle = store.value(IdleThreshold);
    if (isNumber(idle))
        settings.idleThresholdMinutes = idle.toDouble();
    m_settings = settings;
    // The notice is set even when nothing was stored and only the defaults are shown.
    m_errorMessage = tr("Loaded from local storage (offline mode)");
    m_showsLocalCopy = true;
}

QCoro::Task<> SettingsScreen::readUserPreferences()
{
    QPointer<SettingsScreen> self(this);
    // The four reads are awaited one after another.
    const bool notifications = co_await UserPreferences::notificationsEnabled();
    const bool sound = co_await UserPreferences::soundEnabled();
    const bool startWithSystem = co_await UserPreferences::startWithSystem();
    const bool entryExists = co_await StartupManager::isStartupEnabled();
    if (!self)
        co_return;
    m_notificationsEnabled = notifications;
    m_soundEnabled = sound;
    m_startWithSystem = startWithSystem;
    // The autostart entry on disk is the truth; the stored preference follows it.
    if (entryExists != startWithSystem) {
        m_startWithSystem = entryExists;
        co_await UserPreferences::setStartWithSystem(entryExists);
        if (!self)
            co_return;
    }
    emit preferencesChanged();
}

void SettingsScreen::savePreference(const QString &key, bool value)
{
    PreferencesStore::instance().setValue(key, value);
}

void SettingsScreen::setNotifications(bool value)
{
    // The shown value changes before it is stored; nothing checks that the store accepted it.
    m_notificationsEnabled = value;
    emit preferencesChanged();
    savePreference(QStringLiteral("notifications_enabled"), value);
}

void SettingsScreen::setSilentMode(bool value)
{
    m_soundEnabled = value;
    emit preferencesChanged();
    savePreference(QStringLiteral("sound_enabled"), value);
}

void SettingsScreen::setStartWithSystem(bool value)
{
    // The requested value is stored right away, before the change to the startup entry has
    // finished.
    QCoro::connect(applyStartWithSystem(value), this, [] {});
    savePreference(QStringLiteral("start_with_system"), value);
}

QCoro::Task<> SettingsScreen::applyStartWithSystem(bool value)
{
    QPointer<SettingsScreen> self(this);
    const bool ok = co_await StartupManager::setStartWithSystem(value);
    // Only a successful change updates both the stored preference and the switch.
    if (ok) {
        co_await UserPreferences::setStartWithSystem(value);
        if (!self)
            co_return;
        m_startWithSystem = value;
        emit preferencesChanged();
        co_return;
    }
    // The stored preference keeps following the entry, not the switch that failed.
    const bool entryExists = co_await StartupManager::isStartupEnabled();
    co_await UserPreferences::setStartWithSystem(entryExists);
    if (!self)
        co_return;
    // The switch goes back to where it was.
    emit preferencesChanged();
    emit startupUpdateFailed();
}
