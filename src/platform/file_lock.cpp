/*
 * Takes an exclusive, non-blocking flock on a file and writes the holder's pid into it, so a
 * process that fails to lock can name the holder. The open descriptor is the lock, and closing it
 * in the destructor releases it.
 */
#include "platform/file_lock.h"

#include <QByteArray>
#include <QFile>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

ExclusiveFileLock::~ExclusiveFileLock()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

bool ExclusiveFileLock::tryLock(const QString &path, QString *error)
{
    // A second call while the lock is held succeeds without reopening.
    if (m_fd >= 0)
        return true;
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) {
        *error = QStringLiteral("cannot open %1: %2").arg(path, QString::fromLocal8Bit(std::strerror(errno)));
        return false;
    }
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        const int code = errno;
        char holder[32] = {};
        // The holder's pid text is read before closing, at most 31 bytes, so the buffer stays
        // zero-terminated.
        const ssize_t n = ::pread(fd, holder, sizeof holder - 1, 0);
        ::close(fd);
        if (code == EWOULDBLOCK)
            *error = QStringLiteral("in use by another Quorvel process (%1)")
                         .arg(n > 0 ? QStringLiteral("pid ") + QString::fromLatin1(holder, int(n)).trimmed() : QStringLiteral("pid unknown"));
        else
            *error = QStringLiteral("cannot lock %1: %2").arg(path, QString::fromLocal8Bit(std::strerror(code)));
        return false;
    }
    const QByteArray pid = QByteArray::number(qint64(::getpid())) + '\n';
    // Truncating first keeps a shorter pid from leaving digits of an older one. A failed write
    // leaves the lock held.
    if (::ftruncate(fd, 0) == 0)
        (void)!::pwrite(fd, pid.constData(), size_t(pid.size()), 0);
    m_fd = fd;
    return true;
}
