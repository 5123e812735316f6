/*
 * Holds an exclusive flock through one open descriptor, with m_fd at -1 while nothing is locked.
 */
#include "FileLock.h"

#include <QFile>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace pevrix {

FileLock::~FileLock() {
    unlock();
}

bool FileLock::tryLock(const QString &path, bool create) {
    unlock();
    // Read-only, since a folder can't be opened for writing and flock doesn't need it. O_CLOEXEC
    // keeps a started program from inheriting the lock.
    const int flags = O_RDONLY | O_CLOEXEC | O_NOFOLLOW | (create ? O_CREAT : 0);
    const int fd = ::open(QFile::encodeName(path).constData(), flags, 0600);
    if (fd < 0) return false;
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        ::close(fd);
        return false;
    }
    m_fd = fd;
    return true;
}

void FileLock::unlock() {
    if (m_fd < 0) return;
    ::close(m_fd); // closing the only descriptor releases the lock
    m_fd = -1;
}

} // namespace pevrix
