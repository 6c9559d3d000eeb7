#pragma once

#include <QJsonObject>
#include <QJsonValue>
#include <QString>

#include <optional>

#include "services/server_values.h"

// One member of the server's settings as it was sent, and its value when it has the type its
// readers expect. Readers differ on what an absent, null or mistyped member means, so each
// keeps what was sent and applies its own default.
template <typename T>
struct SettingsMember
{
    QJsonValue sent = QJsonValue(QJsonValue::Undefined); // undefined: not sent
    std::optional<T> value;

    bool wasSent() const { return !sent.isUndefined(); }
    bool isEmpty() const { return sent.isUndefined() || sent.isNull(); } // not sent, or null
    bool hasWrongType() const { return !isEmpty() && !value; }
};

// The screenshot settings an administrator sets on the server, parsed once from the settings
// answer for the tracking engine and the settings screen alike.
struct CaptureSettings
{
    QJsonObject source;  // the whole object, for the log lines that show it
    AnswerStatus status; // the settings screen shows only an accepted answer

    SettingsMember<QString> captureMode;    // "capture_mode": text
    SettingsMember<double> intervalMinutes; // "screenshot_time_interval": a finite number
    SettingsMember<bool> randomTiming;      // "is_random_screenshot": a bool
    SettingsMember<double> idleThresholdMinutes; // "idle_threshold": a finite number (0 or less: off)

    // The settings of a settings answer's data; none, with the reason in *error, when it is not
    // an object.
    static std::optional<CaptureSettings> fromJson(const QJsonValue &data, QString *error = nullptr);

    // Random timing only for a bool true (a text "true" is not one).
    bool isRandomTiming() const { return randomTiming.value.value_or(false); }
    // The idle threshold as whole minutes, when it is one.
    std::optional<qint64> idleThresholdWholeMinutes() const;
    // The first member, in the order above, whose value has the wrong type (a null is none), with
    // the value; nothing when every member sent can be kept as it is.
    std::optional<QString> typeProblem() const;
};

// The settings fingerprint of the change check ("hash": an integer or null).
struct SettingsVersion
{
    QJsonValue hash = QJsonValue(QJsonValue::Undefined); // as sent

    bool isAbsent() const { return hash.isUndefined() || hash.isNull(); }
    // The hash when it is an integer (a real without a fraction counts).
    std::optional<qint64> integer() const;

    static std::optional<SettingsVersion> fromJson(const QJsonObject &answer, QString *error = nullptr);
};
