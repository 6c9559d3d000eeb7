#pragma once

#include <QStringList>

// True when no line holds any piece (4 characters or more) of the secret.
inline bool leaksNothingOf(const QString &secret, const QStringList &lines)
{
    for (int i = 0; i + 4 <= secret.size(); ++i) {
        const QString piece = secret.mid(i, 4);
        for (const QString &line : lines)
            if (line.contains(piece))
                return false;
    }
    return true;
}
