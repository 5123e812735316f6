/*
 * Reads files and devices without being held up by anything that isn't a regular file, and reports
 * the outcome as a Content holding either the bytes or a Problem. Both check() and read() judge
 * the stat result through problemOf(), so they refuse the same kinds and sizes. The reader opens
 * first and then examines the descriptor it holds, so the file judged is the one read.
 */
#include "RegularFile.h"

#include <QFile>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace pevrix::RegularFile {

namespace {
Content failed(Problem problem, QString error = {}) {
    return {std::nullopt, problem, std::move(error)};
}
QString systemError(int error) {
    return QString::fromLocal8Bit(std::strerror(error));
}
// Negative `maxBytes` turns the size test off; a file of exactly `maxBytes` still passes.
Problem problemOf(const struct stat &st, qint64 maxBytes) {
    if (S_ISDIR(st.st_mode)) return Problem::Folder;
    if (!S_ISREG(st.st_mode)) return Problem::NotRegular;
    if (maxBytes >= 0 && st.st_size > maxBytes) return Problem::TooLarge;
    return Problem::None;
}
} // namespace

Content check(const QString &path, qint64 maxBytes) {
    struct stat st {};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        return failed(Problem::Unreadable, systemError(errno));
    return {std::nullopt, problemOf(st, maxBytes), {}};
}

QByteArray readAtMost(QIODevice &device, qint64 limit) {
    QByteArray bytes;
    char buffer[64 * 1024];
    while (bytes.size() < limit) {
        // Each request is cut to what is left of the limit, so the result never exceeds it.
        const qint64 n = device.read(buffer, std::min<qint64>(qint64(sizeof buffer), limit - bytes.size()));
        if (n <= 0) break;
        bytes.append(buffer, qsizetype(n));
    }
    return bytes;
}

Content read(const QString &path, qint64 maxBytes) {
    // Without O_NONBLOCK, opening a pipe that has no writer would wait here, before fstat() could
    // refuse it.
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return failed(Problem::Unreadable, systemError(errno));
    struct stat st {};
    Problem problem = Problem::None;
    QString error;
    if (::fstat(fd, &st) != 0) {
        problem = Problem::Unreadable;
        error = systemError(errno);
    } else {
        problem = problemOf(st, maxBytes);
    }
    QFile f;
    if (problem == Problem::None && !f.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        problem = Problem::Unreadable;
        error = f.errorString();
    }
    // The QFile has not taken the descriptor over on these paths, so it is closed by hand.
    if (problem != Problem::None) {
        ::close(fd);
        return failed(problem, error);
    }
    // One byte more than allowed shows that the file grew after fstat(): with a cap of 10, getting
    // 11 bytes means TooLarge.
    QByteArray bytes = maxBytes >= 0 ? readAtMost(f, maxBytes + 1) : f.readAll();
    if (f.error() != QFileDevice::NoError) return failed(Problem::Unreadable, f.errorString());
    if (maxBytes >= 0 && bytes.size() > maxBytes) return failed(Problem::TooLarge);
    return {std::move(bytes), Problem::None, {}};
}

} // namespace pevrix::RegularFile
