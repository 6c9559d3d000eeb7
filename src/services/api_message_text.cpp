#include "services/api_message_text.h"

#include <QCoreApplication>

#include <optional>

namespace ApiMessageText {

namespace {

constexpr char kContext[] = "ApiMessage";

// The translation of a marked text, or nothing when the text is not one.
std::optional<QString> translated(const QString &english)
{
    const QString text = QCoreApplication::translate(kContext, english.toUtf8().constData());
    return text != english ? std::optional<QString>(text) : std::nullopt;
}

} // namespace

QString shown(const QString &message)
{
    if (const std::optional<QString> whole = translated(message))
        return *whole;
    const QString separator = QStringLiteral(": ");
    for (qsizetype at = message.indexOf(separator); at >= 0; at = message.indexOf(separator, at + separator.size())) {
        const QString head = message.left(at + separator.size());
        const QString rest = message.mid(head.size());
        if (const std::optional<QString> frame = translated(head + QStringLiteral("%1")))
            return frame->arg(shown(rest));
        if (const std::optional<QString> prefix = translated(head))
            return *prefix + shown(rest);
    }
    return message;
}

} // namespace ApiMessageText
