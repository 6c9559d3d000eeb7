#pragma once

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

// The values of one screenshot upload (wire keys in api_service.cpp).
struct ScreenshotUpload
{
    qint64 taskId = 0;
    qint64 timesheetId = 0;
    qint64 totalSpentMins = 0;
    QStringList screenshotImages;
    qint64 timeCaptured = 0;
    qint64 keystrokeCount = 0;
    qint64 mouseClickCount = 0;
    qint64 mouseMovementPixels = 0;
    QString activeApp;
    QString activeWindowTitle;
    std::optional<QString> activeUrl;
    qint64 idleTimeSeconds = 0;
    qint64 activeTimeSeconds = 0;
    QString description;
    std::optional<QList<int>> monitorNumbers;
    std::optional<QString> captureMode;
    std::optional<int> activeMonitor;
};
