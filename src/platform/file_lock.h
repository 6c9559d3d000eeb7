#pragma once

#include <QString>

// An exclusive advisory lock (flock) on a file, held until this object goes. The kernel drops it
// when the process ends in any way, a kill included, and child processes never inherit it.
class ExclusiveFileLock
{
public:
    ExclusiveFileLock() = default;
    ~ExclusiveFileLock();
    ExclusiveFileLock(const ExclusiveFileLock &) = delete;
    ExclusiveFileLock &operator=(const ExclusiveFileLock &) = delete;

    // Takes the lock without waiting; false (the reason in *error) when another process holds it
    // or the file cannot be opened. The holder's process id is written into the file, so the
    // reason names it.
    bool tryLock(const QString &path, QString *error);
    bool isLocked() const { return m_fd >= 0; }

private:
    int m_fd = -1;
};
