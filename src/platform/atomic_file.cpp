#include "platform/atomic_file.h"

#include <QFileInfo>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace {

const QString kTemporarySuffix = QStringLiteral(".partial");

AtomicFile::Result failure(const char *step, const QString &path, int code)
{
    return {false, code, QStringLiteral("%1 %2: %3").arg(QLatin1String(step), path, QString::fromLocal8Bit(std::strerror(code)))};
}

// Writes everything or reports errno (a short write on a full disk is followed by ENOSPC).
int writeAll(int fd, const char *data, qint64 size)
{
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size_t(size));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return errno;
        }
        data += n;
        size -= n;
    }
    return 0;
}

} // namespace

namespace AtomicFile {

QString temporaryPathFor(const QString &path)
{
    const QFileInfo info(path);
    return info.path() + QStringLiteral("/.") + info.fileName() + kTemporarySuffix;
}

bool isTemporaryName(const QString &fileName)
{
    return fileName.startsWith(QLatin1Char('.')) && fileName.endsWith(kTemporarySuffix);
}

Result write(const QString &path, const QByteArray &data)
{
    const QString temporary = temporaryPathFor(path);
    const QByteArray temporaryName = QFile::encodeName(temporary);
    const int fd = ::open(temporaryName.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0)
        return failure("cannot create", temporary, errno);
    int code = writeAll(fd, data.constData(), data.size());
    const char *step = "cannot write";
    if (code == 0 && ::fsync(fd) != 0) {
        code = errno;
        step = "cannot flush";
    }
    if (::close(fd) != 0 && code == 0) {
        code = errno;
        step = "cannot close";
    }
    if (code == 0 && ::rename(temporaryName.constData(), QFile::encodeName(path).constData()) != 0) {
        code = errno;
        step = "cannot rename";
    }
    if (code != 0) {
        ::unlink(temporaryName.constData());
        return failure(step, path, code);
    }
    // The rename itself reaches the disk with the directory.
    const int dir = ::open(QFile::encodeName(QFileInfo(path).path()).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
        ::fsync(dir);
        ::close(dir);
    }
    return {true, 0, {}};
}

} // namespace AtomicFile
