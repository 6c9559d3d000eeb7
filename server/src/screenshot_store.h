#pragma once

#include <QString>
#include <QStringList>

#include <utility>


// Screenshot files under "<data>/screenshots/<user id>/<timesheet id>/". File names are built
// from database ids only, so no text from a request ever reaches a path.
class ScreenshotStore
{
public:
    explicit ScreenshotStore(QString root) : m_root(std::move(root)) {}

    static QString relativePath(qint64 userId, qint64 timesheetId, qint64 uploadId, int index);
    // Writes one file (0600) atomically; remembers it so discardWritten() can undo the lot.
    bool write(const QString &relative, const QByteArray &bytes, QString *error);
    void discardWritten();
    void keepWritten() { m_written.clear(); }

    QString absolutePath(const QString &relative) const { return m_root + QLatin1Char('/') + relative; }

private:
    QString m_root;
    QStringList m_written;
};
