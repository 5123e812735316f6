#include "AtomicFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace pevrix::AtomicFile {

namespace {

QString errnoText(int error) {
    return QString::fromLocal8Bit(std::strerror(error));
}

// rename() that fails with EEXIST instead of replacing what is at `to`.
int renameNoReplace(const QByteArray &from, const QByteArray &to) {
    if (::renameat2(AT_FDCWD, from.constData(), AT_FDCWD, to.constData(), RENAME_NOREPLACE) == 0) return 0;
    if (errno != EINVAL && errno != ENOSYS) return -1;
    // A file system without the flag: a hard link cannot replace either.
    if (::link(from.constData(), to.constData()) == 0) {
        ::unlink(from.constData());
        return 0;
    }
    if (errno == EEXIST) return -1;
    // No hard links either (or a folder): check, then rename.
    struct stat st {};
    if (::lstat(to.constData(), &st) == 0) {
        errno = EEXIST;
        return -1;
    }
    return ::rename(from.constData(), to.constData());
}

// Creates `folder` and its missing parents; private ones are made owner-only, each of them.
bool makeFolders(const QString &folder, Access access) {
    if (access == Access::Normal) return QDir().mkpath(folder);
    QStringList missing;
    for (QString p = folder; !QFileInfo::exists(p) && p != QStringLiteral("/");
         p = QFileInfo(p).absolutePath())
        missing.prepend(p);
    for (const QString &p : missing)
        if (::mkdir(QFile::encodeName(p).constData(), 0700) != 0 && errno != EEXIST) return false;
    return QFileInfo(folder).isDir();
}

} // namespace

QString setAside(const QString &path, QString *error, const QDateTime &now) {
    if (error) error->clear();
    const QByteArray from = QFile::encodeName(path);
    struct stat st {};
    if (::lstat(from.constData(), &st) != 0 && errno == ENOENT) return {};
    const QString base =
        path + QStringLiteral(".bad-") + now.toUTC().toString(QStringLiteral("yyyyMMdd'T'HHmmss'Z'"));
    for (int n = 1; n <= 1000; ++n) {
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

Result write(const QString &path, const QByteArray &bytes, const Options &options) {
    Result result;
    const QString folder = QFileInfo(path).absolutePath();
    if (!QFileInfo(folder).isDir()) {
        if (!makeFolders(folder, options.access)) {
            result.error = QStringLiteral("cannot create the folder %1").arg(folder);
            return result;
        }
    }
    if (options.setAsideExisting) {
        QString error;
        result.setAside = setAside(path, &error);
        if (!error.isEmpty()) {
            result.error = error;
            return result;
        }
    }
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        result.error = QStringLiteral("cannot write %1: %2").arg(path, file.errorString());
        return result;
    }
    if (options.access == Access::Private) file.setPermissions(QFile::ReadOwner | QFile::WriteOwner);
    if (file.write(bytes) != bytes.size()) {
        result.error = QStringLiteral("cannot write %1: %2").arg(path, file.errorString());
        file.cancelWriting();
        return result;
    }
    if (!file.commit()) {
        result.error = QStringLiteral("cannot write %1: %2").arg(path, file.errorString());
        return result;
    }
    return result;
}

} // namespace pevrix::AtomicFile
