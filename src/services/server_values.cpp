#include "services/server_values.h"

#include <cmath>

namespace ServerValues {

namespace {
constexpr double ExactLimit = 9007199254740992.0; // 2^53
}

std::optional<QString> text(const QJsonValue &value)
{
    switch (value.type()) {
    case QJsonValue::Undefined:
    case QJsonValue::Null:
        return std::nullopt;
    case QJsonValue::String:
    case QJsonValue::Double:
    case QJsonValue::Bool:
        return value.toVariant().toString();
    default:
        return QString();
    }
}

double number(const QJsonValue &value)
{
    if (value.isDouble())
        return std::isfinite(value.toDouble()) ? value.toDouble() : 0;
    if (value.isString()) {
        bool ok = false;
        const double v = value.toString().trimmed().toDouble(&ok);
        return ok && std::isfinite(v) ? v : 0;
    }
    return 0;
}

bool isInteger(const QJsonValue &value)
{
    const double v = value.toDouble();
    return value.isDouble() && std::isfinite(v) && v == std::trunc(v) && std::abs(v) <= ExactLimit;
}

std::optional<qint64> id(const QJsonValue &value)
{
    if (value.isDouble()) {
        // Integers keep all 64 bits; reals only when whole and exact.
        const QVariant v = value.toVariant();
        if (v.typeId() == QMetaType::LongLong)
            return v.toLongLong();
        return isInteger(value) && std::abs(value.toDouble()) < 9e15 ? std::optional<qint64>(qint64(value.toDouble())) : std::nullopt;
    }
    if (value.isString()) {
        bool ok = false;
        const qint64 v = value.toString().trimmed().toLongLong(&ok);
        return ok ? std::optional<qint64>(v) : std::nullopt;
    }
    return std::nullopt;
}

} // namespace ServerValues

AnswerStatus AnswerStatus::fromJson(const QJsonObject &answer)
{
    const QJsonValue status = answer.value(QStringLiteral("status"));
    const QJsonValue message = answer.value(QStringLiteral("message"));
    // An integer 1 accepts, a real 1.0 does not: the readers have always asked for the integer.
    const QVariant statusValue = status.toVariant();
    return {statusValue.typeId() == QMetaType::LongLong && statusValue.toLongLong() == 1,
            message.isString() ? message.toString() : QString()};
}
