/*
 * Writes files by way of a temporary file beside the target that is then renamed over it, so a
 * reader finds either the old content or the complete new one. stage() prepares the folder, can
 * move an existing file aside and fills the temporary file; the Staged it returns owns the
 * descriptor and the temporary name. finish() syncs, closes, renames and syncs the folder, while a
 * Staged destroyed before that removes its temporary file. Failures are kept in the Result, and a
 * Gate can hold a lock and call the write off at both stages.
 */
#include "AtomicFile.h"

#include "SystemLog.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace pevrix::AtomicFile {

namespace {

QString errnoText(int error) {
    return QString::fromLocal8Bit(std::strerror(error));
}

// rename() that fails with EEXIST instead of replacing what is at `to`.
int renameNoReplace(const QByteArray &from, const QByteArray &to) {
    if (::renameat2(AT_FDCWD, from.constData(), AT_FDCWD, to.constData(), RENAME_NOREPLACE) == 0) return 0;
    // These two say that the flag or the call is not supported; any other error is a real answer
    // and goes back to the caller.
    if (errno != EINVAL && errno != ENOSYS) return -1;
    // A file system without the flag: a hard link cannot replace either.
    if (::link(from.constData(), to.constData()) == 0) {
        ::unlink(from.constData());
        return 0;
    }
    if (errno == EEXIST) return -1;
    // No hard links either (or a folder): check, then rename.
    struct stat st {};
    // lstat() does not follow links, so even a dangling symbolic link counts as a taken name.
    if (::lstat(to.constData(), &st) == 0) {
        errno = EEXIST;
        return -1;
    }
    return ::rename(from.constData(), to.constData());
}

// Creates `folder` and its missing parents; private ones are made owner-only, each of them.
[[nodiscard]] bool makeFolders(const QString &folder, Access access) {
    if (access == Access::Normal) return QDir().mkpath(folder);
    // Collects from the folder upwards and prepends, so parents come first: with only /a present,
    // /a/b/c gives /a/b, then /a/b/c. Folders that already exist keep their permissions.
    QStringList missing;
    for (QString p = folder; !QFileInfo::exists(p) && p != QStringLiteral("/");
         p = QFileInfo(p).absolutePath())
        missing.prepend(p);
    for (const QString &p : missing)
        if (::mkdir(QFile::encodeName(p).constData(), 0700) != 0 && errno != EEXIST) return false;
    // The name may have been taken in the meantime by something that is no folder, which EEXIST
    // alone does not tell.
    return QFileInfo(folder).isDir();
}

// Null means the plain fsync().
std::atomic<FolderSync> folderSync{nullptr};

} // namespace

QString temporaryName(const QString &fileName, const QString &random) {
    return u'.' + fileName + u'.' + random + QStringLiteral(".tmp");
}

// Undoes temporaryName(): ".notes.json.k3f.tmp" gives "notes.json". A name of any other shape
// gives an empty string.
QString temporaryTarget(const QString &fileName) {
    static const QString suffix = QStringLiteral(".tmp");
    // The shortest match has 8 characters, as in ".a.b.tmp".
    if (fileName.size() < 4 + suffix.size() || !fileName.startsWith(u'.') || !fileName.endsWith(suffix))
        return {};
    const QString inner = fileName.mid(1, fileName.size() - 1 - suffix.size());
    // The last dot separates the random part, because the file name may contain dots of its own.
    const qsizetype dot = inner.lastIndexOf(u'.');
    if (dot <= 0 || dot == inner.size() - 1) return {};
    return inner.left(dot);
}

void setFolderSync(FolderSync sync) {
    folderSync = sync;
}

QString syncFolder(const QString &folder) {
    const int dir = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir < 0) return QStringLiteral("cannot sync the folder %1: %2").arg(folder, errnoText(errno));
    // Loaded once, so the pointer tested is also the one called.
    const FolderSync sync = folderSync.load();
    // Some file systems cannot sync a folder at all; their entries are then as durable as they make them.
    QString error;
    if ((sync ? sync(dir) : ::fsync(dir)) != 0 && errno != EINVAL)
        error = QStringLiteral("cannot sync the folder %1: %2").arg(folder, errnoText(errno));
    ::close(dir);
    return error;
}

// Returns the new path. An empty return means there was nothing to move, or a failure if `error`
// was filled in.
QString setAside(const QString &path, QString *error, const QDateTime &now) {
    if (error) error->clear();
    const QByteArray from = QFile::encodeName(path);
    struct stat st {};
    if (::lstat(from.constData(), &st) != 0 && errno == ENOENT) return {};
    const QString base =
        path + QStringLiteral(".bad-") + now.toUTC().toString(QStringLiteral("yyyyMMdd'T'HHmmss'Z'"));
    for (int n = 1; n <= 1000; ++n) {
        // The first try has no number; after it come "-2", "-3" and so on up to "-1000".
        const QString candidate = n == 1 ? base : base + u'-' + QString::number(n);
        if (renameNoReplace(from, QFile::encodeName(candidate)) == 0) return candidate;
        if (errno == EEXIST) continue;
        if (errno == ENOENT && ::lstat(from.constData(), &st) != 0) return {}; // gone meanwhile
        if (error) *error = QStringLiteral("cannot rename %1: %2").arg(path, errnoText(errno));
        return {};
    }
    if (error) *error = QStringLiteral("cannot rename %1: every name beside it is taken").arg(path);
    return {};
}

// The source gives up its descriptor and temporary name, so its destructor neither closes nor
// removes anything.
Staged::Staged(Staged &&other) noexcept
    : m_result(std::move(other.m_result))
    , m_path(std::move(other.m_path))
    , m_temp(std::move(other.m_temp))
    , m_fd(std::exchange(other.m_fd, -1)) {}

Staged &Staged::operator=(Staged &&other) noexcept {
    if (this != &other) {
        // Releases this object's own staged file first, or its descriptor and temporary file would
        // be left behind.
        discard();
        m_result = std::move(other.m_result);
        m_path = std::move(other.m_path);
        m_temp = std::move(other.m_temp);
        m_fd = std::exchange(other.m_fd, -1);
    }
    return *this;
}

Staged::~Staged() {
    discard();
}

// Both members are reset as they are used, so a second call does nothing; after a successful
// finish() nothing is left to remove either.
void Staged::discard() {
    if (m_fd >= 0) ::close(std::exchange(m_fd, -1));
    if (!m_temp.isEmpty()) ::unlink(QFile::encodeName(std::exchange(m_temp, QString())).constData());
}

Result Staged::finish() {
    return finish({});
}

Result Staged::finish(const Gate &gate) {
    // A failure or a drop in stage() is passed on unchanged, so callers need to check only this
    // result.
    if (!m_result.ok() || m_result.dropped) return m_result;
    if (m_fd < 0) {
        m_result.error = QStringLiteral("cannot write %1: nothing was staged").arg(m_path);
        return m_result;
    }
    const auto fail = [this](const QString &what) {
        // Saved first, because building the message and discard() may both change errno.
        const int error = errno;
        m_result.error = QStringLiteral("cannot write %1: %2: %3").arg(m_path, what, errnoText(error));
        discard();
        return m_result;
    };
    // The data reaches the disk before the name points at it: a crash never leaves an empty file.
    if (::fsync(m_fd) != 0) return fail(QStringLiteral("sync"));
    // close() can still report a failed write. The descriptor is reset beforehand, so discard()
    // does not close it a second time.
    if (::close(std::exchange(m_fd, -1)) != 0) return fail(QStringLiteral("close"));
    {
        // Held only from the last check through the rename, and not during the slow syncs before
        // and after it.
        std::optional<QMutexLocker<QMutex>> locked;
        if (gate.lock) locked.emplace(gate.lock);
        // Asked again under the lock, since the write may have become unwanted after stage(). A
        // drop is not an error.
        if (gate.wanted && !gate.wanted()) {
            discard();
            m_result.dropped = true;
            return m_result;
        }
        // A non-empty answer stops the write and becomes its error; the target stays as it was.
        if (gate.beforeRename) {
            if (QString why = gate.beforeRename(); !why.isEmpty()) {
                discard();
                m_result.error = std::move(why);
                return m_result;
            }
        }
        if (::rename(QFile::encodeName(m_temp).constData(), QFile::encodeName(m_path).constData()) != 0)
            return fail(QStringLiteral("rename"));
    }
    // The temporary name no longer exists, so the destructor must have nothing to unlink.
    m_temp.clear();
    // The file is in place and readers see it: a folder that will not sync is no failed write.
    m_result.warning = syncFolder(QFileInfo(m_path).absolutePath());
    if (!m_result.warning.isEmpty())
        SystemLog::write(m_path + QStringLiteral(" written, but ") + m_result.warning);
    return m_result;
}

Staged stage(const QString &path, const QByteArray &bytes, const Options &options, const Staged::Gate &gate) {
    Staged staged;
    staged.m_path = path;
    Result &result = staged.m_result;
    const QString folder = QFileInfo(path).absolutePath();
    if (!QFileInfo(folder).isDir()) {
        if (!makeFolders(folder, options.access)) {
            result.error = QStringLiteral("cannot create the folder %1").arg(folder);
            return staged;
        }
    }
    // If a later step fails, the old content stays under the name kept in result.setAside.
    if (options.setAsideExisting) {
        QString error;
        result.setAside = setAside(path, &error);
        if (!error.isEmpty()) {
            result.error = error;
            return staged;
        }
    }
    // Removes the temporary file and hands the Staged out by move, with the error in its result.
    const auto fail = [&](const QString &what) {
        const int error = errno;
        result.error = QStringLiteral("cannot write %1: %2: %3").arg(path, what, errnoText(error));
        staged.discard();
        return std::move(staged);
    };
    // A new file gets the umask's permissions; a replaced one keeps its own.
    std::optional<QMutexLocker<QMutex>> locked;
    if (gate.lock) locked.emplace(gate.lock);
    if (gate.wanted && !gate.wanted()) {
        result.dropped = true;
        return staged;
    }
    // O_EXCL refuses a name that exists, and a new random one is tried, up to 101 times; any other
    // error ends the loop at once.
    for (int attempt = 0; staged.m_fd < 0; ++attempt) {
        const QFileInfo info(path);
        // Placed in the target's own folder, because rename() cannot cross file systems.
        staged.m_temp = info.dir().filePath(
            temporaryName(info.fileName(), QString::number(QRandomGenerator::global()->generate(), 36)));
        staged.m_fd = ::open(QFile::encodeName(staged.m_temp).constData(),
                             O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (staged.m_fd < 0 && (errno != EEXIST || attempt == 100)) {
            // No file was created under this name by this call, so discard() must not unlink it.
            staged.m_temp.clear();
            return fail(QStringLiteral("create"));
        }
    }
    // Writing the bytes may take long and needs no lock.
    locked.reset();
    struct stat st {};
    const bool replaced = ::stat(QFile::encodeName(path).constData(), &st) == 0;
    // Private files get 0600 even when they replace a more open one. Otherwise a file with 0640
    // stays 0640, and 0 means that what open() gave a new file is left alone.
    const mode_t mode = options.access == Access::Private ? 0600 : replaced ? st.st_mode & 07777 : 0;
    if (mode != 0 && ::fchmod(staged.m_fd, mode) != 0) return fail(QStringLiteral("permissions"));
    // Every write is checked: a full disk or a size limit shows here, before anything is replaced.
    for (qsizetype done = 0; done < bytes.size();) {
        // A write may take only part: if 4 of 10 bytes go out, the next round continues at byte 4
        // with the remaining 6.
        const ssize_t n = ::write(staged.m_fd, bytes.constData() + done, size_t(bytes.size() - done));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            // A write of zero bytes sets no errno, so one is supplied for the message.
            if (n == 0) errno = ENOSPC;
            return fail(QStringLiteral("write"));
        }
        done += n;
    }
    // The bytes are written but not yet synced, and the target is untouched until finish().
    return staged;
}

Result write(const QString &path, const QByteArray &bytes, const Options &options) {
    return stage(path, bytes, options).finish();
}

} // namespace pevrix::AtomicFile
