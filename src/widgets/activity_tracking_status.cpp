#include "widgets/activity_tracking_status.h"

#include "services/hybrid_activity_tracker.h"
#include "utils/permission_helper.h"

#include <QPointer>

ActivityTrackingStatus::ActivityTrackingStatus(QObject *parent) : QObject(parent)
{
    refresh();
}

void ActivityTrackingStatus::refresh()
{
    const auto *tracker = HybridActivityTracker::instance();
    const QString mode = !tracker->isTracking() ? QStringLiteral("none")
                       : tracker->isUsingNative() ? QStringLiteral("native")
                                                  : QStringLiteral("appOnly");
    // Offered only when in-app tracking runs because permission is missing.
    const bool offer = mode == QStringLiteral("appOnly")
                    && tracker->nativeTrackingError().value_or(QString()).contains(QStringLiteral("permission"));
    if (mode == m_mode && offer == m_offer)
        return;
    m_mode = mode;
    m_offer = offer;
    emit changed();
}

QString ActivityTrackingStatus::title() const
{
    if (m_mode == QStringLiteral("native"))
        return tr("Enhanced Tracking Active");
    if (m_mode == QStringLiteral("appOnly"))
        return tr("Basic Tracking Active");
    return tr("Tracking Inactive");
}

QString ActivityTrackingStatus::text() const
{
    if (m_mode == QStringLiteral("native"))
        return tr("System-wide activity monitoring enabled");
    if (m_mode == QStringLiteral("appOnly"))
        return tr("In-app activity monitoring only");
    return tr("Start a timer to begin tracking");
}

void ActivityTrackingStatus::enableEnhancedTracking()
{
    if (m_isEnabling)
        return;
    QCoro::connect(runEnhancedTrackingEnablement(), this, [](bool) {});
}

QCoro::Task<bool> ActivityTrackingStatus::runEnhancedTrackingEnablement()
{
    QPointer<ActivityTrackingStatus> self(this);
    m_isEnabling = true;
    emit isEnablingChanged();
    const PermissionHelper::Outcome outcome = co_await PermissionHelper::enableEnhancedTracking();
    // The card's screen may have closed meanwhile: then no dialog.
    if (!self)
        co_return outcome.success;
    m_isEnabling = false;
    emit isEnablingChanged();
    if (outcome.success)
        emit enableSucceeded();
    else
        emit enableFailed(outcome.error);
    co_return outcome.success;
}
