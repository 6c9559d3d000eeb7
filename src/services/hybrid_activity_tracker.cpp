#include "services/hybrid_activity_tracker.h"

#include "platform/preferences_store.h"
#include "services/native_activity_tracker.h"

#include <QQmlEngine>

namespace {
const QString kNotificationShownKey = QStringLiteral("hybrid_tracker_notification_shown");
} // namespace

QString trackingModeName(TrackingMode mode)
{
    switch (mode) {
    case TrackingMode::appOnly:
        return QStringLiteral("appOnly");
    case TrackingMode::native:
        return QStringLiteral("native");
    case TrackingMode::none:
        break;
    }
    return QStringLiteral("none");
}

HybridActivityTracker *HybridActivityTracker::instance()
{
    static HybridActivityTracker *tracker = new HybridActivityTracker;
    return tracker;
}

HybridActivityTracker *HybridActivityTracker::create(QQmlEngine *, QJSEngine *)
{
    HybridActivityTracker *tracker = instance();
    QQmlEngine::setObjectOwnership(tracker, QQmlEngine::CppOwnership);
    return tracker;
}

HybridActivityTracker::HybridActivityTracker() : m_nativeTracker(NativeActivityTracker::instance())
{
    connect(m_nativeTracker, &NativeActivityTracker::inputSeen, this, [this] {
        if (m_isTracking && m_useNative)
            emit inputSeen();
    });
}

void HybridActivityTracker::initialize()
{
    if (m_isInitialized)
        return;
    m_isInitialized = true;
    const QVariant stored = PreferencesStore::instance().value(kNotificationShownKey);
    m_notificationShown = stored.typeId() == QMetaType::Bool && stored.toBool();
}

TrackingMode HybridActivityTracker::trackingMode() const
{
    if (!m_isTracking)
        return TrackingMode::none;
    return m_useNative ? TrackingMode::native : TrackingMode::appOnly;
}

std::optional<QString> HybridActivityTracker::nativeTrackingError() const
{
    return m_nativeTracker->errorMessage();
}

TrackingMode HybridActivityTracker::startTracking()
{
    if (m_isTracking)
        return trackingMode();
    initialize();
    const bool native = m_nativeTracker->startTracking();
    if (!native)
        m_nativeTracker->startWindowNames();
    m_isTracking = true;
    m_useNative = native;
    emit trackingChanged();
    dealWithOneTimeNotice(native);
    return trackingMode();
}

// Told once per machine, the first time tracking starts; remembered whether or not shown.
void HybridActivityTracker::dealWithOneTimeNotice(bool native)
{
    if (m_notificationShown)
        return;
    m_notificationShown = true;
    PreferencesStore::instance().setValue(kNotificationShownKey, true);
    if (!onNotification)
        return;
    if (native) {
        onNotification(QStringLiteral("Enhanced Activity Tracking Active"),
                       QStringLiteral("Quorvel is using system-wide activity monitoring for accurate time tracking. "
                                      "This provides the most accurate productivity metrics."));
        return;
    }
    // Only a missing permission is worth telling: the user can grant it.
    if (nativeTrackingError().value_or(QString()).contains(QLatin1String("permission")))
        onNotification(QStringLiteral("Limited Activity Tracking"),
                       QStringLiteral("Quorvel is tracking activity within the app only. For enhanced tracking "
                                      "across all applications, please enable input monitoring permissions."));
}

void HybridActivityTracker::stopTracking()
{
    if (!m_isTracking)
        return;
    m_nativeTracker->stopTracking();
    m_isTracking = false;
    m_useNative = false;
    m_inApp = {};
    emit trackingChanged();
}

void HybridActivityTracker::recordKeystroke()
{
    if (countsInApp()) {
        ++m_inApp.keystrokes;
        emit inputSeen();
    }
}

void HybridActivityTracker::recordMouseMovement(qint64 pixels)
{
    if (countsInApp()) {
        m_inApp.movement += pixels;
        emit inputSeen();
    }
}

void HybridActivityTracker::recordMouseClick()
{
    if (countsInApp()) {
        ++m_inApp.clicks;
        emit inputSeen();
    }
}

ActivityCounts HybridActivityTracker::getActivityData() const
{
    if (!m_isTracking)
        return {};
    return m_useNative ? m_nativeTracker->getActivityData() : m_inApp;
}

ActivitySample HybridActivityTracker::getAndResetActivityData()
{
    if (!m_isTracking)
        return {};
    if (m_useNative)
        return m_nativeTracker->getAndResetActivityData();
    // Counts from the window; names from the desktop where it tells them, else the program's own.
    const std::optional<ForegroundWindow> window = m_nativeTracker->foreground();
    const ActivitySample sample{m_inApp, window ? window->app : QStringLiteral("Quorvel"),
                                window ? window->title : QStringLiteral("Quorvel Desktop App")};
    m_inApp = {};
    return sample;
}
