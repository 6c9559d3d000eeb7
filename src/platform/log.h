#pragma once

#include <QString>
#include <QStringList>

// Every progress and error line of the program goes through logLine: one line on standard
// output, flushed at once. Never pass a secret (API key, access token, password) in a line.
void logLine(const QString &line);

// Collects the lines logged while it is alive (they still reach standard output).
// Used by tests to check log texts and that no secret leaks into them.
class LogCapture
{
public:
    LogCapture();
    ~LogCapture();
    LogCapture(const LogCapture &) = delete;
    LogCapture &operator=(const LogCapture &) = delete;

    const QStringList &lines() const { return m_lines; }
    bool contains(const QString &exactLine) const { return m_lines.contains(exactLine); }
    bool anyContains(const QString &fragment) const;
    void clear() { m_lines.clear(); }

private:
    friend void logLine(const QString &line);
    QStringList m_lines;
    LogCapture *m_previous = nullptr;
};
