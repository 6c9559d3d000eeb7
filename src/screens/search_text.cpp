/*
 * Builds a case- and accent-free form of a text and matches a search against a name by substring.
 */
#include "screens/search_text.h"

namespace SearchText {

QString fold(const QString &text)
{
    // KD splits "é" into "e" plus a combining mark, which the loop then drops.
    const QString decomposed = text.normalized(QString::NormalizationForm_KD);
    QString folded;
    folded.reserve(decomposed.size());
    for (const QChar c : decomposed) {
        if (c.category() != QChar::Mark_NonSpacing)
            folded.append(c);
    }
    return folded.toCaseFolded();
}

bool matches(const QString &name, const QString &search)
{
    return search.isEmpty() || fold(name).contains(fold(search));
}

} // namespace SearchText
