/*
 * Builds the settings card's state from the hybrid tracker. refresh works out the mode, whether to
 * offer system-wide tracking, and whether input counts only inside the program, and emits changed
 * when any of these differ. In the in-app case it asks once per object whether the session's
 * desktop gives idle time, by starting an idle source and waiting for ready or unavailable; the
 * answer feeds scope. The enablement coroutine raises isEnabling around the permission helper,
 * then reports success or failure through signals.
 */
#include "widgets/activity_tracking_status.h"

#include "platform/idle/idle_source.h"
#include "services/hybrid_activity_tracker.h"
#include "services/native_activity_tracker.h"
#include "utils/permission_helper.h"

#include <QPointer>

ActivityTrackingStatus::ActivityTrackingStatus(QObject *parent) : QObject(parent)
{
    refresh();
}

ActivityTrackingStatus::~ActivityTrackingStatus()
{
    // Deletes a probe that is still asking. After an answer this pointer is null, because
    // answerDesktopIdle clears it.
    delete m_idleProbe;
}

void ActivityTrackingStatus::refresh()
{
    const auto *tracker = HybridActivityTracker::instance();
    // A tracker that is not tracking gives "none"; otherwise isUsingNative chooses between
    // "native" and "appOnly".
    const QString mode = !tracker->isTracking() ? QStringLiteral("none")
                       : tracker->isUsingNative() ? QStringLiteral("native")
                                                  : QStringLiteral("appOnly");
    // Offered only when in-app tracking runs because permission is missing.
    const bool offer = mode == QStringLiteral("appOnly")
                    && tracker->nativeTrackingError().value_or(QString()).contains(QStringLiteral("permission"));
    // With no timer running, the answer a start would get (asked once per process, as there).
    const bool inAppOnly = mode == QStringLiteral("appOnly")
                        || (mode == QStringLiteral("none") && !NativeActivityTracker::instance()->canTrack());
    // Only Unknown asks. Asking, Offered and Absent all skip, so the desktop is asked at most once
    // per object.
    if (inAppOnly && m_desktopIdle == DesktopIdle::Unknown)
        askDesktopIdle();
    // m_desktopIdle is not compared here. An immediate Absent is set before this check, and an
    // answer that arrives later emits changed through answerDesktopIdle.
    if (mode == m_mode && offer == m_offer && inAppOnly == m_countsInAppOnly)
        return;
    m_mode = mode;
    m_offer = offer;
    m_countsInAppOnly = inAppOnly;
    emit changed();
}

// Starts the idle source the session offers, as a session would, and keeps only whether it came up.
void ActivityTrackingStatus::askDesktopIdle()
{
    std::unique_ptr<IdleSource> source = idleSourceForSession(QProcessEnvironment::systemEnvironment());
    // The session offers no idle source, so the answer is Absent at once, with no waiting.
    if (!source) {
        m_desktopIdle = DesktopIdle::Absent;
        return;
    }
    m_desktopIdle = DesktopIdle::Asking;
    m_idleProbe = source.release();
    connect(m_idleProbe, &IdleSource::ready, this, [this] { answerDesktopIdle(DesktopIdle::Offered); });
    connect(m_idleProbe, &IdleSource::unavailable, this, [this] { answerDesktopIdle(DesktopIdle::Absent); });
    // The source is started as a session would start it; only its ready or unavailable signal is
    // used here.
    m_idleProbe->start(std::chrono::hours(1));
}

void ActivityTrackingStatus::answerDesktopIdle(DesktopIdle answer)
{
    // After the first answer, any further signal is ignored.
    if (m_desktopIdle != DesktopIdle::Asking)
        return;
    m_desktopIdle = answer;
    // Answered from inside the source's own signal: it goes once that has returned.
    m_idleProbe->disconnect(this);
    m_idleProbe->deleteLater();
    m_idleProbe = nullptr;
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

QString ActivityTrackingStatus::scope() const
{
    // This is also empty while the desktop is Unknown or Asking.
    if (!m_countsInAppOnly)
        return {};
    if (m_desktopIdle == DesktopIdle::Offered)
        return tr("Keys and clicks are counted in Quorvel only, while idle time is detected for the whole desktop");
    if (m_desktopIdle == DesktopIdle::Absent)
        return tr("Keys, clicks and idle time are counted in Quorvel only");
    return {};
}

void ActivityTrackingStatus::enableEnhancedTracking()
{
    // A second request while the helper is still running starts nothing.
    if (m_isEnabling)
        return;
    QCoro::connect(runEnhancedTrackingEnablement(), this, [](bool) {});
}

QCoro::Task<bool> ActivityTrackingStatus::runEnhancedTrackingEnablement()
{
    // The QPointer shows whether this object was deleted during the await.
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
