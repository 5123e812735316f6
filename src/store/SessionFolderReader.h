#pragma once

#include "MeetingSession.h"

#include <QByteArray>
#include <QHash>
#include <QString>
#include <QStringList>
#include <QUuid>
#include <memory>
#include <optional>
#include <vector>

namespace pevrix {

// Reads the sessions folder: decodes each session file ("<UUID>.json"; nothing else is ours), lists
// each id once, takes what it can from a damaged file, and at start settles the temporaries a
// killed save left. Pure reading, safe on any thread, except settleTemporaries.
namespace SessionFolderReader {

// How a file stood when it was read: a file changed since has another stamp.
struct FileStamp {
    qint64 size = -1, modifiedNs = 0;
    quint64 inode = 0;
    bool operator==(const FileStamp &) const = default;
};
FileStamp stampOf(const QString &path);

struct Loaded {
    MeetingSession session;
    QString file;
    QByteArray searchText;
    bool whole = true; // false: recovered from a damaged file
    int skippedLines = 0, skippedTurns = 0;
};

// Files whose stamp did not change are taken from the last read.
struct CachedFile {
    FileStamp stamp;
    std::shared_ptr<const Loaded> loaded; // null: nothing could be taken from the file
    QString problem;                      // why the file did not decode; empty when it did
};
using FileCache = QHash<QString, CachedFile>; // by file name

struct Damaged {
    QString path;
    FileStamp stamp;
    QString problem;
    // What was taken from it, when the list shows it: written to the session's file in its place.
    std::shared_ptr<const Loaded> recovered;
};

struct Result {
    struct Listed {
        std::shared_ptr<const Loaded> loaded;
        QStringList files; // the one it was read from first, then others holding the same id
    };
    std::vector<Listed> sessions; // newest first, each id once
    std::vector<Damaged> damaged;
    FileCache cache;
};

// Lists and decodes the folder. Each id once: a whole record before a recovered one, then the one
// in the id's own file, then the newest; the others' files are named with it.
Result read(const QString &dir, const FileCache &cache,
            const std::function<QByteArray(const MeetingSession &)> &searchText);

// The session id a file name of the folder stands for: "<UUID>.json", nothing else.
std::optional<QUuid> idOfFileName(const QString &name);

// Settles the temporaries of saves a killed run left, before any write of this run. Ours
// (".<UUID>.json.<random>.tmp"): a whole one with the right id that holds every line and exchange
// of the file takes its place, a cut one with no file is read in its place, the others go. An older
// version's ("<UUID>.json.<random>") is put in place only when it decodes whole with the right id
// and holds more than the file; otherwise it is left alone and logged. Whether anything moved.
bool settleTemporaries(const QString &dir);

// Whether `newer` holds every line and exchange of `older`, and what `older` wrote beyond them.
bool holdsAllOf(const MeetingSession &newer, const MeetingSession &older);

} // namespace SessionFolderReader

} // namespace pevrix
