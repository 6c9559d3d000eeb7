#include "services/carried_activity.h"

#include "services/screenshot_upload.h"

CarriedActivity::Session CarriedActivity::sessionOf(const ScreenshotUpload &upload)
{
    return {upload.taskId, upload.sessionStartedAt.value_or(-1)};
}

void CarriedActivity::carry(const ScreenshotUpload &from)
{
    Counts &c = m_counts[sessionOf(from)];
    c.keystrokes += from.keystrokeCount;
    c.clicks += from.mouseClickCount;
    c.movement += from.mouseMovementPixels;
    c.idleSeconds += from.idleTimeSeconds;
    c.activeSeconds += from.activeTimeSeconds;
}

void CarriedActivity::addTo(ScreenshotUpload &upload)
{
    const auto it = m_counts.find(sessionOf(upload));
    if (it == m_counts.end())
        return;
    upload.keystrokeCount += it->second.keystrokes;
    upload.mouseClickCount += it->second.clicks;
    upload.mouseMovementPixels += it->second.movement;
    upload.idleTimeSeconds += it->second.idleSeconds;
    upload.activeTimeSeconds += it->second.activeSeconds;
    m_counts.erase(it);
}

bool CarriedActivity::carriesFor(const ScreenshotUpload &upload) const
{
    return m_counts.count(sessionOf(upload)) > 0;
}
