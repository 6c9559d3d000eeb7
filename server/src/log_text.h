#pragma once

#include <QString>

// Outside text (logins, paths) as it may appear inside one log line: control characters and
// line separators escaped, so no value can start a line of its own, and at most `maxChars`
// characters of it.
namespace LogText {
QString field(const QString &text, int maxChars = 200);
}
