#pragma once

#include <QString>

namespace pevrix {

// An exclusive flock(2) on a file or folder, held while the object lives. The kernel drops it when
// the process ends however it ends, so a lock left by a crash never blocks anyone.
class FileLock {
public:
    FileLock() = default;
    ~FileLock();
    FileLock(const FileLock &) = delete;
    FileLock &operator=(const FileLock &) = delete;

    // Takes the lock without waiting. A missing file is created owner-only when `create` is set.
    // False when another holder has it or the path can't be opened.
    [[nodiscard]] bool tryLock(const QString &path, bool create = false);
    void unlock();
    bool locked() const { return m_fd >= 0; }

private:
    int m_fd = -1;
};

} // namespace pevrix
