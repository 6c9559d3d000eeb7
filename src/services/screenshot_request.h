#pragma once

#include <QDateTime>
#include <QString>
#include <QVariantMap>

// One queued screenshot request. Made only by ScreenshotQueueService::queueScreenshot and never
// changed afterwards.
struct ScreenshotRequest
{
    const QString captureMode;     // "individual", "active", anything else: one combined image
    const QVariantMap uploadData;  // the values to upload, keyed by their wire names
    const bool playSound = false;
    const QDateTime queuedAt;
};
