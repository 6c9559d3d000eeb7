/*
 * Saves screenshot files below the root given at construction and can delete, as one group, every
 * file saved since the list was last cleared. relativePath builds a name from ids only, write
 * creates the directories and commits the file through QSaveFile, and discardWritten or
 * keepWritten ends the batch.
 */
#include "screenshot_store.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

QString ScreenshotStore::relativePath(qint64 userId, qint64 timesheetId, qint64 uploadId, int index)
{
    // index counts from zero while the file name counts from one: upload 7 with index 0 becomes
    // "7-1.png".
    return QStringLiteral("%1/%2/%3-%4.png").arg(userId).arg(timesheetId).arg(uploadId).arg(index + 1);
}

bool ScreenshotStore::write(const QString &relative, const QByteArray &bytes, QString *error)
{
    const QString path = absolutePath(relative);
    const QString dir = QFileInfo(path).absolutePath();
    if (!QDir().mkpath(dir)) {
        *error = QStringLiteral("cannot create %1").arg(dir);
        return false;
    }
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        *error = QStringLiteral("cannot write %1: %2").arg(path, file.errorString());
        return false;
    }
    file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    // A short write fails too; commit moves the temporary file into place only when everything
    // went well, so a failure leaves no partial file at path.
    if (file.write(bytes) != bytes.size() || !file.commit()) {
        *error = QStringLiteral("cannot write %1: %2").arg(path, file.errorString());
        return false;
    }
    // Only committed files are recorded, so discardWritten removes nothing this call failed to
    // create.
    m_written << path;
    return true;
}

void ScreenshotStore::discardWritten()
{
    for (const QString &path : std::as_const(m_written))
        QFile::remove(path);
    m_written.clear();
}
