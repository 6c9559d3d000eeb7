#pragma once

#include <QByteArray>
#include <QString>

// Files written so that a reader finds the old content or the new one, never a part: the data
// goes to a hidden temporary file beside the target (mode 0600), is flushed to the disk, and
// only then renamed over the target. Blocking: call it off the event loop.
namespace AtomicFile {

struct Result
{
    bool ok = false;
    int errorCode = 0; // errno of the failing step (ENOSPC for a full disk)
    QString error;     // "{step} {path}: {reason}"
};

Result write(const QString &path, const QByteArray &data);

// The hidden temporary name write() uses for path; a crash can leave one behind.
QString temporaryPathFor(const QString &path);
bool isTemporaryName(const QString &fileName);

} // namespace AtomicFile
