/*
 * Reads a tar file entry by entry with libarchive and writes its files and folders below a
 * destination. unpack drives the loop: each header passes the format, count, name and type checks
 * before anything of that entry reaches the disk; then makeFolders creates missing parents and
 * writeFile streams the data. One byte budget runs down over the whole archive, and the first
 * failure ends the loop with an error and an empty file list.
 */
#include "UpdateArchive.h"

#include <QDir>
#include <QFile>
#include <archive.h>
#include <archive_entry.h>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

namespace pevrix::UpdateArchive {

namespace {

struct ArchiveFree {
    void operator()(archive *a) const { archive_read_free(a); }
};

// Reads errno, so call it right after the failed call, before another can overwrite it.
QString systemError() {
    return QString::fromLocal8Bit(std::strerror(errno));
}

// Makes each missing folder of `relative` below `root`, owner-only. Fails where a component
// exists and is not a folder (never followed: nothing but folders and files is ever written).
[[nodiscard]] bool makeFolders(const QString &root, const QStringList &parts, QString *error) {
    QString path = root;
    for (const QString &part : parts) {
        path += QLatin1Char('/') + part;
        const QByteArray native = QFile::encodeName(path);
        // Creating first and asking afterwards leaves no gap between a check and the mkdir. For
        // parts a, b it tries root/a, then root/a/b.
        if (::mkdir(native.constData(), 0700) == 0) continue;
        if (errno != EEXIST) {
            *error = QStringLiteral("can't create %1: %2").arg(part, systemError());
            return false;
        }
        struct stat st {};
        // lstat describes a link itself, so a symlink to a folder fails S_ISDIR here; stat would
        // report its target.
        if (::lstat(native.constData(), &st) != 0 || !S_ISDIR(st.st_mode)) {
            *error = QStringLiteral("%1 is both a file and a folder").arg(part);
            return false;
        }
    }
    return true;
}

[[nodiscard]] bool writeFile(archive *a, const QString &path, qint64 &budget, QString *error) {
    // O_EXCL makes an existing path an error, so a repeated name can't overwrite the file written
    // earlier.
    const int fd = ::open(QFile::encodeName(path).constData(),
                          O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
        *error = errno == EEXIST ? QStringLiteral("a name appears twice") : systemError();
        return false;
    }
    bool ok = true;
    char buffer[64 * 1024];
    for (;;) {
        const la_ssize_t n = archive_read_data(a, buffer, sizeof buffer);
        if (n == 0) break;
        if (n < 0) {
            *error = QString::fromLocal8Bit(archive_error_string(a));
            ok = false;
            break;
        }
        // Counts the bytes really read, across files. With 100000 left, a read of 65536 leaves
        // 34464; a next one of 40000 gives -5536 and fails before that chunk is written.
        budget -= n;
        if (budget < 0) {
            *error = QStringLiteral("the archive is too large");
            ok = false;
            break;
        }
        // write may take only part of the chunk: after 4096 of 65536 bytes the next call starts at
        // offset 4096. An interrupted call is repeated from the same offset.
        for (la_ssize_t done = 0; done < n;) {
            const ssize_t w = ::write(fd, buffer + done, size_t(n - done));
            if (w < 0 && errno == EINTR) continue;
            if (w <= 0) {
                *error = systemError();
                ok = false;
                break;
            }
            done += w;
        }
        // The break above leaves only the inner loop.
        if (!ok) break;
    }
    // Closes on failure too; a close error counts only if no earlier one is already reported.
    if (::close(fd) != 0 && ok) {
        *error = systemError();
        ok = false;
    }
    return ok;
}

} // namespace

bool safeName(const QString &name) {
    if (name.isEmpty() || name.startsWith(QLatin1Char('/'))) return false;
    // split keeps empty parts, so "a//b" and "a/" are both refused.
    const QStringList parts = name.split(QLatin1Char('/'));
    for (const QString &part : parts)
        if (part.isEmpty() || part == QLatin1String(".") || part == QLatin1String("..")) return false;
    return true;
}

Result unpack(const QString &archivePath, const QString &destination, const Limits &limits) {
    Result result;
    const auto fail = [&result](const QString &why) {
        result.error = why;
        result.files.clear();
        return result;
    };
    std::unique_ptr<archive, ArchiveFree> a(archive_read_new());
    if (!a) return fail(QStringLiteral("out of memory"));
    archive_read_support_format_tar(a.get());
    if (archive_read_open_filename(a.get(), QFile::encodeName(archivePath).constData(), 64 * 1024) !=
        ARCHIVE_OK)
        return fail(QString::fromLocal8Bit(archive_error_string(a.get())));

    qint64 budget = limits.maxBytes;
    int entries = 0;
    for (;;) {
        archive_entry *entry = nullptr;
        const int status = archive_read_next_header(a.get(), &entry);
        if (status == ARCHIVE_EOF) break;
        // Warnings stop the unpacking too, as only ARCHIVE_OK passes.
        if (status != ARCHIVE_OK) return fail(QString::fromLocal8Bit(archive_error_string(a.get())));
        // The format is known only once a header has been read.
        if (archive_format(a.get()) != ARCHIVE_FORMAT_TAR_USTAR)
            return fail(QStringLiteral("not a ustar archive"));
        if (++entries > limits.maxEntries) return fail(QStringLiteral("too many entries"));

        const char *raw = archive_entry_pathname(entry);
        const QByteArray bytes = raw ? QByteArray(raw) : QByteArray();
        QString name = QString::fromUtf8(bytes);
        // Invalid bytes decode to a replacement character, so they don't survive the round trip
        // back to UTF-8.
        if (name.toUtf8() != bytes) return fail(QStringLiteral("a name is not UTF-8"));
        const mode_t type = archive_entry_filetype(entry);
        const bool folder = type == AE_IFDIR;
        // Tar folder names usually end in a slash, which safeName would refuse as an empty part.
        if (folder && name.endsWith(QLatin1Char('/'))) name.chop(1);
        if (!safeName(name)) return fail(QStringLiteral("unsafe name \"%1\"").arg(name));
        // A hard link can carry the type of a regular file, so the type alone isn't enough.
        if (archive_entry_hardlink(entry) || archive_entry_symlink(entry) || (type != AE_IFREG && !folder))
            return fail(QStringLiteral("%1 is not a file or a folder").arg(name));

        QStringList parts = name.split(QLatin1Char('/'));
        QString error;
        if (folder) {
            if (!makeFolders(destination, parts, &error)) return fail(error);
            continue;
        }
        // Refuses by the declared size before the file is created; writeFile still counts the
        // actual bytes.
        if (archive_entry_size(entry) > budget) return fail(QStringLiteral("the archive is too large"));
        parts.removeLast();
        if (!makeFolders(destination, parts, &error)) return fail(error);
        if (!writeFile(a.get(), destination + QLatin1Char('/') + name, budget, &error))
            return fail(QStringLiteral("%1: %2").arg(name, error));
        result.files.append(name);
    }
    return result;
}

} // namespace pevrix::UpdateArchive
