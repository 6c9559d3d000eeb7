/*
 * Turns a raw result map into a LoadOutcome. The outcome is ok, carrying the record, only when
 * `success` is a real bool true and `data` is a map whose `status` is the whole number 1. Any
 * other answer carries a message, taken from the record or the result, or the fallback. Only the
 * outer failure path checks for expired authentication.
 */
#include "screens/load_outcome.h"

namespace {

// Only integer types count, so a double 1.0 or the text "1" is not accepted as a status of 1.
bool isWholeOne(const QVariant &value)
{
    switch (value.typeId()) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
        return value.toLongLong() == 1;
    default:
        return false;
    }
}

QString messageOr(const QVariant &message, const QString &fallback)
{
    // A message that is not text (a number, null, a map) counts as empty, so the fallback is
    // shown.
    const QString text = message.typeId() == QMetaType::QString ? message.toString() : QString();
    return text.isEmpty() ? fallback : text;
}

} // namespace

LoadOutcome LoadOutcome::from(const QVariantMap &result, const QString &fallback)
{
    LoadOutcome outcome;
    const QVariant data = result.value(QStringLiteral("data"));
    const QVariantMap record = data.typeId() == QMetaType::QVariantMap ? data.toMap() : QVariantMap();
    // The type check keeps a text "true" or a number 1, which toBool would turn into true, from
    // counting as success.
    if (result.value(QStringLiteral("success")).toBool() == true
        && result.value(QStringLiteral("success")).typeId() == QMetaType::Bool) {
        if (data.typeId() == QMetaType::QVariantMap && isWholeOne(record.value(QStringLiteral("status")))) {
            outcome.ok = true;
            outcome.data = record;
            return outcome;
        }
        // The server answered but refused: the message comes from the record, and
        // authenticationExpired stays false.
        outcome.message = messageOr(record.value(QStringLiteral("message")), fallback);
        return outcome;
    }
    outcome.message = messageOr(result.value(QStringLiteral("message")), fallback);
    // Case-sensitive on purpose: "Not authenticated" stays on the error view.
    outcome.authenticationExpired = outcome.message.contains(QStringLiteral("Authentication"));
    return outcome;
}
