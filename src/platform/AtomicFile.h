#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QMutex>
#include <QString>
#include <functional>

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
    // The bytes are in place but the folder could not be synced, so a power cut may still undo
    // the rename: for the log, not a failed write.
    QString warning;
    bool dropped = false; // a gated write no longer wanted at its rename: nothing changed
    bool ok() const { return error.isEmpty(); }
    explicit operator bool() const { return ok(); }
};

// A write whose bytes are in a temporary file beside the path, written and checked, not yet in its
// place. Dropped unfinished, the temporary file goes and the old file stays.
class Staged {
public:
    Staged() = default;
    Staged(Staged &&other) noexcept;
    Staged &operator=(Staged &&other) noexcept;
    ~Staged();

    // Why the bytes could not be written; then finish() does nothing but return it.
    const Result &result() const { return m_result; }
    // Makes the data durable, puts the file in its place and makes the rename durable. Callable on
    // any thread; this is the part that waits for the disk.
    [[nodiscard]] Result finish();
    // The same, with the rename up to the caller: under `lock`, `wanted` is asked just before it,
    // and a write no longer wanted is dropped (the old file stays as it is). The lock is not held
    // while the disk is waited for.
    // `beforeRename`, when set, runs under the lock once the write is wanted, just before the
    // rename: an error it returns drops the write with that error.
    struct Gate {
        QMutex *lock = nullptr;
        std::function<bool()> wanted;
        std::function<QString()> beforeRename;
    };
    [[nodiscard]] Result finish(const Gate &gate);

private:
    friend Staged stage(const QString &, const QByteArray &, const Options &, const Gate &);
    void discard();
    Result m_result;
    QString m_path, m_temp;
    int m_fd = -1;
};

// Writes the bytes to a temporary file beside `path` and checks every write; nothing at `path`
// changes yet. A missing folder is created. With a gate, the temporary file is made under its lock
// and only while the write is wanted (else the result is `dropped`): whoever holds the lock and
// finds no temporary file knows none is on its way.
[[nodiscard]] Staged stage(const QString &path, const QByteArray &bytes, const Options &options = {},
                           const Staged::Gate &gate = {});

// Replaces the file at `path` whole: the bytes go to a temporary file in the same folder, reach the
// disk, then take the file's place, and the folder is synced, so a reader sees the old content or
// the new, never a mix, and a crash after success keeps the new. A missing folder is created. On
// failure the old file is left as it was and no temporary file stays.
[[nodiscard]] Result write(const QString &path, const QByteArray &bytes, const Options &options = {});

// The name of this writer's temporary files beside `fileName`: ".<fileName>.<random>.tmp". Hidden,
// with a fixed suffix, so no reader of the folder takes one for a file it owns.
QString temporaryName(const QString &fileName, const QString &random);
// The file name a temporary file's name stands for; empty when `fileName` is not one.
QString temporaryTarget(const QString &fileName);

// Makes the entries of `folder` durable after a rename or a removal in it. The error text, empty
// when synced (or when the file system cannot sync a folder at all).
[[nodiscard]] QString syncFolder(const QString &folder);
// How a folder is synced: fsync(2) by default. Tests put a failing one in place; nullptr restores it.
using FolderSync = int (*)(int fd);
void setFolderSync(FolderSync sync);

// Renames `path` to "<path>.bad-<UTC time>", adding "-2", "-3", … while that name is taken; an
// existing file is never replaced. Returns the new path, or an empty string with `error` set. A
// path that does not exist gives an empty string and no error.
[[nodiscard]] QString setAside(const QString &path, QString *error = nullptr,
                               const QDateTime &now = QDateTime::currentDateTimeUtc());

} // namespace pevrix::AtomicFile
