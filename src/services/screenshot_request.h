#pragma once

#include <QDateTime>
#include <QString>

#include "services/screenshot_upload.h"

// One queued screenshot request: the upload the engine filled (the images come from the
// capture), how to capture, and whether this is the session's first. Made only by
// ScreenshotQueueService::queueScreenshot and never changed afterwards.
struct ScreenshotRequest
{
    const QString captureMode; // "individual", "active", anything else: one combined image
    const ScreenshotUpload upload;
    const bool isFirst = false; // the answer's timesheet id is the session's
    const bool playSound = false;
    const QDateTime queuedAt;
};
