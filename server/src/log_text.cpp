/*
 * Escapes backslash and quote with a backslash. Control characters, DEL, NEL and the Unicode line
 * and paragraph separators are written as hex in \x{..}. The text is cut at maxChars UTF-16 units,
 * and the output notes how many were left out.
 */
#include "log_text.h"

QString LogText::field(const QString &text, int maxChars)
{
    QString out;
    const qsizetype shown = std::min<qsizetype>(text.size(), maxChars);
    out.reserve(shown + 16);
    for (qsizetype i = 0; i < shown; ++i) {
        const QChar c = text.at(i);
        const char16_t u = c.unicode();
        if (u == '\\' || u == '"')
            out += QLatin1Char('\\') + c;
        else if (u < 0x20 || u == 0x7f || u == 0x85 || u == 0x2028 || u == 0x2029)
            out += QStringLiteral("\\x{%1}").arg(uint(u), 2, 16, QLatin1Char('0'));
        else
            out += c;
    }
    if (text.size() > shown)
        out += QStringLiteral("...(%1 more characters)").arg(text.size() - shown);
    return out;
}
