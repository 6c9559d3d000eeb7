#include "services/hybrid_activity_tracker.h"

#include "services/native_activity_tracker.h"
#include "platform/preferences_store.h"

#include <QQmlEngine>

namespace {
const QString kNotificationShownKey = QStringLiteral("hybrid_tracker_notification_shown");

QVariantMap activityMap(qint64 keystrokes, qint64 clicks, qint64 movement, const QString &app, const QString &window)
{
    return {{QStringLiteral("keystrokes"), keystrokes},
            {QStringLiteral("clicks"), clicks},
            {QStringLiteral("movement"), movement},
            {QStringLiteral("activeApp"), app},
            {QStringLiteral("activeWindow"), window}};
}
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

HybridActivityTracker::HybridActivityTracker() : _nativeTracker(NativeActivityTracker::instance()) {}

void HybridActivityTracker::initialize()
{
    if (_isInitialized)
        return;
    _isInitialized = true;
    const QVariant stored = PreferencesStore::instance().value(kNotificationShownKey);
    _notificationShown = stored.typeId() == QMetaType::Bool && stored.toBool();
}

TrackingMode HybridActivityTracker::trackingMode() const
{
    if (!_isTracking)
        return TrackingMode::none;
    return _useNative ? TrackingMode::native : TrackingMode::appOnly;
}

std::optional<QString> HybridActivityTracker::nativeTrackingError() const
{
    return _nativeTracker->errorMessage();
}

void HybridActivityTracker::_markNotificationShown()
{
    _notificationShown = true;
    PreferencesStore::instance().setValue(kNotificationShownKey, true);
}

QCoro::Task<TrackingMode> HybridActivityTracker::startTracking()
{
    if (_isTracking)
        co_return trackingMode();
    initialize();
    const bool native = co_await _nativeTracker->startTracking();
    _isTracking = true;
    _useNative = native;
    emit trackingChanged();
    if (!_notificationShown) {
        _markNotificationShown();
        if (native) {
            if (onNotification)
                onNotification(QStringLiteral("Enhanced Activity Tracking Active"),
                               QStringLiteral("Quorvel is using system-wide activity monitoring for accurate time tracking. "
                                              "This provides the most accurate productivity metrics."));
        } else {
            const std::optional<QString> error = nativeTrackingError();
            if (error && error->contains(QLatin1String("permission")) && onNotification)
                onNotification(QStringLiteral("Limited Activity Tracking"),
                               QStringLiteral("Quorvel is tracking activity within the app only. For enhanced tracking "
                                              "across all applications, please enable input monitoring permissions."));
        }
    }
    co_return trackingMode();
}

QCoro::Task<> HybridActivityTracker::stopTracking()
{
    if (!_isTracking)
        co_return;
    if (_useNative)
        co_await _nativeTracker->stopTracking();
    _isTracking = false;
    _useNative = false;
    _keystrokes = _clicks = _movement = 0;
    emit trackingChanged();
}

void HybridActivityTracker::recordKeystroke()
{
    if (_isTracking && !_useNative)
        ++_keystrokes;
}

void HybridActivityTracker::recordMouseMovement(qint64 pixels)
{
    if (_isTracking && !_useNative)
        _movement += pixels;
}

void HybridActivityTracker::recordMouseClick()
{
    if (_isTracking && !_useNative)
        ++_clicks;
}

QCoro::Task<QVariantMap> HybridActivityTracker::getActivityData()
{
    if (_isTracking && _useNative) {
        const QVariantMap counts = co_await _nativeTracker->getActivityData();
        co_return counts;
    }
    const bool counting = _isTracking;
    co_return QVariantMap{{QStringLiteral("keystrokes"), counting ? _keystrokes : 0},
                          {QStringLiteral("clicks"), counting ? _clicks : 0},
                          {QStringLiteral("movement"), counting ? _movement : 0}};
}

QCoro::Task<QVariantMap> HybridActivityTracker::getAndResetActivityData()
{
    if (!_isTracking)
        co_return activityMap(0, 0, 0, QString(), QString());
    if (_useNative) {
        QVariantMap data = co_await _nativeTracker->getAndResetActivityData();
        for (const char *key : {"keystrokes", "clicks", "movement"}) {
            const QVariant v = data.value(QLatin1String(key));
            if (!v.isValid() || v.isNull())
                data.insert(QLatin1String(key), qint64(0));
        }
        for (const char *key : {"activeApp", "activeWindow"}) {
            const QVariant v = data.value(QLatin1String(key));
            if (!v.isValid() || v.isNull())
                data.insert(QLatin1String(key), QString());
        }
        co_return data;
    }
    // Read and reset with no waiting point between, so no in-app input is lost.
    const QVariantMap data = activityMap(_keystrokes, _clicks, _movement, QStringLiteral("Quorvel"),
                                         QStringLiteral("Quorvel Desktop App"));
    _keystrokes = _clicks = _movement = 0;
    co_return data;
}
