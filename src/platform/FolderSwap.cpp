/*
 * Puts a new folder tree in the place of an old one and keeps the old one under another name.
 * replace() first flushes the new tree and its parent folder, then swaps the names in one
 * exchange, or with two renames where the exchange isn't supported, and flushes the parent folders
 * last. Steps report errno values and the flushes report through errno, which describe() turns
 * into the text of an error. unmovable() is a separate check that changes nothing.
 */
#include "FolderSwap.h"

#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

namespace pevrix::FolderSwap {

namespace {

QString describe(int error) {
    return QString::fromLocal8Bit(std::strerror(error));
}

// Works for files and folders alike, as fsync accepts a read-only descriptor. A symbolic link
// fails to open because of O_NOFOLLOW.
[[nodiscard]] bool syncPath(const QString &path) {
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) return false;
    const bool ok = ::fsync(fd) == 0;
    ::close(fd);
    return ok;
}

QString parentOf(const QString &path) {
    return QFileInfo(path).absolutePath();
}

// Errors that say the file system (or kernel) has no exchange, not that the names are wrong.
bool exchangeRefused(int error) {
    // EINVAL is also what renameat2 answers when the file system doesn't know the exchange flag.
    return error == EINVAL || error == ENOSYS || error == EOPNOTSUPP;
}

} // namespace

int exchange(const QString &a, const QString &b) {
    // Both names must exist for an exchange; a missing one gives ENOENT.
    const QByteArray from = QFile::encodeName(a), to = QFile::encodeName(b);
    return ::renameat2(AT_FDCWD, from.constData(), AT_FDCWD, to.constData(), RENAME_EXCHANGE) == 0 ? 0
                                                                                                   : errno;
}

int rename(const QString &from, const QString &to) {
    return std::rename(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) == 0 ? 0
                                                                                                    : errno;
}

QString syncTree(const QString &root) {
    // Without the Hidden flag, files whose names start with a dot would be left unflushed.
    QDirIterator it(root, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        // Opening a link would fail in syncPath() and end the whole run. The link itself is an
        // entry of its folder, which is flushed too.
        if (it.fileInfo().isSymLink()) continue;
        if (!syncPath(path)) return QStringLiteral("couldn't flush %1: %2").arg(path, describe(errno));
    }
    // The iterator gives only what is below the root, so the root needs its own flush.
    if (!syncPath(root)) return QStringLiteral("couldn't flush %1: %2").arg(root, describe(errno));
    return {};
}

bool syncFolder(const QString &path) {
    return syncPath(path);
}

QString unmovable(const QString &folder) {
    struct stat own {
    }, parent{};
    const QString above = parentOf(folder);
    // lstat looks at the folder's own name, so a link there is not followed, while the parent may
    // be reached through one.
    if (::lstat(QFile::encodeName(folder).constData(), &own) != 0 ||
        ::stat(QFile::encodeName(above).constData(), &parent) != 0)
        return QStringLiteral("%1 can't be read: %2").arg(folder, describe(errno));
    struct statvfs fs {};
    // Another device number than the parent's means that a file system is mounted here. The same
    // inode as the parent's means the root folder, which is its own parent.
    if (own.st_dev != parent.st_dev || own.st_ino == parent.st_ino)
        return QStringLiteral("%1 is a mount point").arg(folder);
    // Checked before the write permission, so that a read-only file system gets its own message.
    // If statvfs fails, the permission check below still decides.
    if (::statvfs(QFile::encodeName(folder).constData(), &fs) == 0 && (fs.f_flag & ST_RDONLY))
        return QStringLiteral("%1 is on a read-only file system").arg(folder);
    // Moving a folder rewrites its "..", so the folder itself must be writable too.
    if (::access(QFile::encodeName(folder).constData(), W_OK) != 0 ||
        ::access(QFile::encodeName(above).constData(), W_OK) != 0)
        return QStringLiteral("%1 or the folder around it is not writable").arg(folder);
    return {};
}

Result replace(const QString &incoming, const QString &target, const QString &aside, const Steps &steps) {
    // A step left empty in `steps` falls back to the real one, so a test can replace just one of
    // them.
    const auto exchangeStep = steps.exchange ? steps.exchange : exchange;
    const auto renameStep = steps.rename ? steps.rename : rename;
    Result result;
    // Up to the exchange nothing has moved, so a failure here returns with both trees where they
    // were.
    if (const QString error = syncTree(incoming); !error.isEmpty()) {
        result.error = error;
        return result;
    }
    if (!syncFolder(parentOf(incoming))) {
        result.error = QStringLiteral("couldn't flush %1: %2").arg(parentOf(incoming), describe(errno));
        return result;
    }
    // Once names have moved there is nothing to undo for a flush that fails: the new names stand
    // and reach the disk with the file system's own write-back.
    const auto settle = [&] {
        (void)syncFolder(parentOf(target));
        (void)syncFolder(parentOf(aside));
    };

    const int exchanged = exchangeStep(incoming, target);
    if (exchanged == 0) {
        // `incoming` now names the former tree; the name `aside` only tells what it is.
        renameStep(incoming, aside);
    } else if (!exchangeRefused(exchanged)) {
        // Errors other than a missing exchange, such as a name that doesn't exist, would hit the
        // renames too, so they end the swap with no name moved.
        result.error =
            QStringLiteral("couldn't exchange %1 and %2: %3").arg(incoming, target, describe(exchanged));
        return result;
    } else {
        // From here until the second rename succeeds there is nothing at `target`.
        if (const int error = renameStep(target, aside)) {
            result.error = QStringLiteral("couldn't move %1 aside: %2").arg(target, describe(error));
            return result;
        }
        if (const int error = renameStep(incoming, target)) {
            result.error = QStringLiteral("couldn't move the new version into place: ") + describe(error);
            // The result is stranded only if moving the former tree back fails as well; otherwise
            // `target` names it again and only the error is set.
            result.stranded = renameStep(aside, target) != 0;
            settle();
            return result;
        }
    }
    settle();
    return result;
}

} // namespace pevrix::FolderSwap
