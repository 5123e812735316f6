#pragma once

#include <QString>
#include <functional>

namespace pevrix::FolderSwap {

// The file-system steps of a swap, each answering 0 or an errno value. Tests replace them.
struct Steps {
    std::function<int(const QString &a, const QString &b)> exchange;   // default: renameat2 RENAME_EXCHANGE
    std::function<int(const QString &from, const QString &to)> rename; // default: rename(2)
};
int exchange(const QString &a, const QString &b);
int rename(const QString &from, const QString &to);

// Flushes every file and folder of the tree at `root` to the disk (links are not followed); the
// first failure, or empty.
[[nodiscard]] QString syncTree(const QString &root);
// Flushes a folder's entries, so a rename in it survives a power cut.
[[nodiscard]] bool syncFolder(const QString &path);

// Why the folder can't be renamed into another folder of its parent (a mount point, a read-only
// file system, no write permission on it or its parent); empty when it can.
QString unmovable(const QString &folder);

struct Result {
    QString error;         // empty when `incoming` is at `target`
    bool stranded = false; // the former tree could not be put back: it is only at `aside`
};
// Puts the tree `incoming` at `target`, leaving the former tree at `aside` (beside `incoming`). In
// one step where the file system can exchange two names, so there is never a moment without a tree
// at `target`; else with two renames, moving the former tree back when the second fails. The new
// tree is on the disk before the swap, and the folders' entries after it.
[[nodiscard]] Result replace(const QString &incoming, const QString &target, const QString &aside,
                             const Steps &steps = {});

} // namespace pevrix::FolderSwap
