#pragma once

#include <QByteArray>
#include <QIODevice>
#include <QString>
#include <optional>

namespace pevrix::RegularFile {

enum class Problem { None, Unreadable, Folder, NotRegular, TooLarge };

struct Content {
    std::optional<QByteArray> bytes; // the whole file, when it could be read
    Problem problem = Problem::None;
    QString error; // the system's reason, for Problem::Unreadable
};

// The whole content of a regular file of at most `maxBytes` (negative: any size). A pipe or a
// device is refused before a read could block or never end, and the cap holds even for a file that
// grows while it is read.
Content read(const QString &path, qint64 maxBytes = -1);

// At most `limit` bytes of `device`, read in pieces: QIODevice::read(limit) reserves room for the
// whole limit up front, so a cap of many megabytes would cost that much for every small file.
QByteArray readAtMost(QIODevice &device, qint64 limit);

// What would keep `path` from being read by read(), without opening it.
Content check(const QString &path, qint64 maxBytes = -1);

} // namespace pevrix::RegularFile
