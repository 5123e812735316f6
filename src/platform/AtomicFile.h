#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QString>

namespace pevrix::AtomicFile {

enum class Access {
    Normal,  // a new file gets the usual permissions; a replaced one keeps its own
    Private, // owner-only (0600), also when it replaces an older file; missing folders are made 0700
};

struct Options {
    Access access = Access::Normal;
    // The file now at the path could not be read: rename it aside first (setAside) and refuse to
    // write when that fails, so nothing we could not read is ever written over.
    bool setAsideExisting = false;
};

struct Result {
    QString error;    // empty when the bytes are in place; else why not, for the log or the user
    QString setAside; // where the unreadable file went, when it was moved
    bool ok() const { return error.isEmpty(); }
    explicit operator bool() const { return ok(); }
};

// Replaces the file at `path` whole: the bytes go to a temporary file in the same folder, reach the
// disk, then take the file's place, so a reader sees the old content or the new, never a mix. A
// missing folder is created.
Result write(const QString &path, const QByteArray &bytes, const Options &options = {});

// Renames `path` to "<path>.bad-<UTC time>", adding "-2", "-3", … while that name is taken; an
// existing file is never replaced. Returns the new path, or an empty string with `error` set. A
// path that does not exist gives an empty string and no error.
QString setAside(const QString &path, QString *error = nullptr,
                 const QDateTime &now = QDateTime::currentDateTimeUtc());

} // namespace pevrix::AtomicFile
