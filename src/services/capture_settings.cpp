#include "services/capture_settings.h"

#include "common/json_text.h"

#include <cmath>

namespace {

template <typename T, typename Read>
SettingsMember<T> member(const QJsonObject &object, const QString &key, Read read)
{
    SettingsMember<T> result;
    result.sent = object.value(key);
    result.value = read(result.sent);
    return result;
}

std::optional<QString> text(const QJsonValue &v)
{
    return v.isString() ? std::optional(v.toString()) : std::nullopt;
}

std::optional<double> number(const QJsonValue &v)
{
    return v.isDouble() && std::isfinite(v.toDouble()) ? std::optional(v.toDouble()) : std::nullopt;
}

std::optional<bool> boolean(const QJsonValue &v)
{
    return v.isBool() ? std::optional(v.toBool()) : std::nullopt;
}

} // namespace

std::optional<CaptureSettings> CaptureSettings::fromJson(const QJsonValue &data, QString *error)
{
    if (!data.isObject()) {
        if (error)
            *error = QStringLiteral("settings are not an object: ") + formatLogValue(data);
        return std::nullopt;
    }
    const QJsonObject object = data.toObject();
    CaptureSettings settings;
    settings.source = object;
    settings.status = AnswerStatus::fromJson(object);
    settings.captureMode = member<QString>(object, QStringLiteral("capture_mode"), text);
    settings.intervalMinutes = member<double>(object, QStringLiteral("screenshot_time_interval"), number);
    settings.randomTiming = member<bool>(object, QStringLiteral("is_random_screenshot"), boolean);
    settings.idleThresholdMinutes = member<double>(object, QStringLiteral("idle_threshold"), number);
    return settings;
}

std::optional<qint64> CaptureSettings::idleThresholdWholeMinutes() const
{
    const std::optional<double> minutes = idleThresholdMinutes.value;
    // Beyond 2^53 a double no longer tells whole numbers apart.
    if (!minutes || *minutes != std::trunc(*minutes) || std::abs(*minutes) > 9007199254740992.0)
        return std::nullopt;
    return qint64(*minutes);
}

std::optional<QString> CaptureSettings::typeProblem() const
{
    if (captureMode.hasWrongType())
        return QStringLiteral("capture_mode is not text: ") + formatLogValue(captureMode.sent);
    if (intervalMinutes.hasWrongType())
        return QStringLiteral("screenshot_time_interval is not a number: ") + formatLogValue(intervalMinutes.sent);
    if (randomTiming.hasWrongType())
        return QStringLiteral("is_random_screenshot is not a bool: ") + formatLogValue(randomTiming.sent);
    if (!idleThresholdMinutes.isEmpty() && !idleThresholdWholeMinutes())
        return QStringLiteral("idle_threshold is not an integer: ") + formatLogValue(idleThresholdMinutes.sent);
    return std::nullopt;
}

std::optional<qint64> SettingsVersion::integer() const
{
    const QVariant value = hash.toVariant();
    if (value.typeId() == QMetaType::LongLong)
        return value.toLongLong();
    const double real = hash.toDouble();
    if (hash.isDouble() && std::isfinite(real) && real == std::trunc(real) && std::abs(real) < 9.0e15)
        return qint64(real);
    return std::nullopt;
}

std::optional<SettingsVersion> SettingsVersion::fromJson(const QJsonObject &answer, QString *)
{
    return SettingsVersion{answer.value(QStringLiteral("hash"))};
}
