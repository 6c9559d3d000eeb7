#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QMetaType>
#include <QString>

#include <optional>

#include "common/json_text.h"

// The values of one screenshot upload, from the engine that fills them to the request body, and
// their one JSON mapping (the request body, the item kept in the offline list and its reader).
struct ScreenshotUpload
{
    qint64 taskId = 0;
    qint64 timesheetId = 0;
    qint64 totalSpentMins = 0;
    QList<QByteArray> screenshotImages; // Base64 text of each PNG, as bytes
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
    // Not sent: the session this upload belongs to (its start, seconds since the epoch), kept
    // with an offline item so a timesheet learnt later reaches the whole session.
    std::optional<qint64> sessionStartedAt;

    enum class Members {
        All,    // the request body: the fourteen members, then the monitor members that are set
        Stored, // the offline item: the fourteen members, then the session's start when known
    };
    // The members in wire order.
    OrderedJsonObject toJson(Members members = Members::All) const;
    // The upload one JSON object stands for; none (with the reason in *error) when one of the
    // fourteen members is missing or of the wrong type, or a monitor member is of the wrong type.
    // Other members are ignored (a stored item's session start is read).
    static std::optional<ScreenshotUpload> fromJson(const QJsonObject &object, QString *error = nullptr);
};
Q_DECLARE_METATYPE(ScreenshotUpload)

// What the server answered to an accepted upload. The first upload of a session opens its
// timesheet and names it here; any 200 answer is a receipt, with or without that id.
struct UploadReceipt
{
    QJsonValue timesheetId = QJsonValue(QJsonValue::Undefined); // as sent, for the log

    bool namesTimesheet() const { return !timesheetId.isUndefined() && !timesheetId.isNull(); }
    // The id when it is a JSON whole number (a real without a fraction counts, a text does not).
    std::optional<qint64> timesheetIdNumber() const;

    static std::optional<UploadReceipt> fromJson(const QJsonObject &answer, QString *error = nullptr);
};
