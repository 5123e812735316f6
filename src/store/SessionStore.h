#pragma once

#include "MeetingSession.h"

#include <QByteArray>
#include <QFuture>
#include <QHash>
#include <QList>
#include <QMutex>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QThreadPool>
#include <QUuid>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace pevrix {

class Paths;

// The saved sessions, newest first, one JSON file per session in the app folder's "sessions"
// folder (0700, files 0600). The list in memory is the truth between loads.
class SessionStore : public QObject {
    Q_OBJECT
    Q_PROPERTY(QList<MeetingSession> sessions READ sessions WRITE setSessions NOTIFY sessionsChanged)
public:
    // Creates the folder, settles the saves an earlier run left unfinished, and loads it.
    explicit SessionStore(const Paths &paths, QObject *parent = nullptr);

    const QList<MeetingSession> &sessions() const { return m_sessions; }
    // Replaces the list as it stands (sample sessions, for example); nothing is written.
    void setSessions(const QList<MeetingSession> &sessions);
    QString dir() const { return m_dir; }

    // Reads the folder's session files ("<UUID>.json"; other names are not ours and stay as they
    // are), each id once. A file that does not decode is logged and set aside under a name no read
    // takes (takeSetAside); what can be taken from it (the lines before a cut) is listed and written
    // to the session's file in its place.
    void reload();
    // The same read off the GUI thread: the list stays as it is until the fresh one replaces it.
    // Only files whose size, time or inode changed since the last read are decoded again. Saves
    // and deletions made meanwhile are applied on top of the result. A call while one runs makes
    // it run once more after.
    void reloadInBackground();
    bool isReloading() const { return m_reload.running; }
    // Counts every change of the list; equal values mean the same list.
    quint64 revision() const { return m_revision; }
    std::optional<MeetingSession> session(const QUuid &id) const;
    // Writes <UUID>.json and replaces the entry with the id in place, or adds it at the front.
    // False when the file could not be written (logged); the list holds the session all the same.
    // Waits for the writes asked for before it, so none of them lands over this one: for the end of
    // the program. The GUI saves with saveInBackground, which never waits for the disk.
    [[nodiscard]] bool save(const MeetingSession &session);
    // The same save with the write off the GUI thread: the list holds the session at once, the file
    // is written durably after every write asked for before it, and `done` is called on the GUI
    // thread (while `context` lives) with whether it was written. A deletion of the session made
    // before its turn leaves no file, and counts as written.
    void saveInBackground(const MeetingSession &session, QObject *context,
                          std::function<void(bool saved)> done);
    // Whether a background save's answer is still to come.
    bool isWriting() const { return m_pendingSaves > 0; }
    // Returns once every write asked for has landed or failed (the program is ending).
    void waitForWrites();
    // Writes <UUID>.json off the GUI thread and leaves the list as it is: a live session's record
    // as it grows. The future ends once the file is in place or the write failed (logged); a
    // deletion of the session before its turn writes nothing and counts as written. `done` hears
    // on the GUI thread (while `context` lives) whether the file was written.
    QFuture<void> checkpoint(const MeetingSession &session, QObject *context = nullptr,
                             std::function<void(bool written)> done = {});
    // What a deletion could not remove. A file already gone counts as removed.
    struct Removal {
        QString error; // why a file stayed; empty when every file is gone
        int left = 0;  // sessions kept because their file stayed
        bool ok() const { return error.isEmpty(); }
    };
    // Removes the files the session with this id was read from, then the entry; when a file stays,
    // so does the entry (it would come back at the next load). Waits for no write: one asked for
    // before leaves no file, and one running removes what it wrote. The folder is synced off the
    // GUI thread, after the writes before it.
    [[nodiscard]] Removal deleteSession(const QUuid &id);
    // Removes the file of every listed session and its entry; an entry whose file stays is kept.
    [[nodiscard]] Removal deleteAll();
    // Sessions whose display title, summary or a transcript line contains the query, ignoring case.
    QList<MeetingSession> search(const QString &query) const;
    // Past sessions as prompt text, at most `limit` user-perceived characters.
    QString knowledgeBlock(qsizetype limit) const;

    // The file a session of this id is written to.
    QString fileFor(const QUuid &id) const;
    // The session id a file name of the folder stands for: "<UUID>.json", nothing else.
    static std::optional<QUuid> idOfFileName(const QString &name);

    // Files of the folder that could not be read and were set aside since the last call (the paths
    // they have now; a file that could not be moved is named where it stays).
    QStringList takeSetAside();

    // Writes a file's bytes in place, durably; the error text, empty when written. Called on the
    // writer's thread; tests replace it to hold a write back or refuse it. Unset, the store's own
    // write renames only while the session is not deleted; a replaced one's file is removed after.
    std::function<QString(const QString &path, const QByteArray &bytes)> writeFile;

signals:
    void sessionsChanged();
    void changed();
    // Around the replacement of the list by a read of the folder (either kind of reload).
    void aboutToReload();
    void reloaded();
    // On the GUI thread, after a load set at least one file aside (takeSetAside).
    void setAsideFound();

private:
    struct Loaded;
    struct FileStamp {
        qint64 size = -1, modifiedNs = 0;
        quint64 inode = 0;
        bool operator==(const FileStamp &) const = default;
    };
    static FileStamp stampOf(const QString &path);
    struct CachedFile {
        FileStamp stamp;
        std::shared_ptr<const Loaded> loaded; // null: nothing could be taken from the file
        QString problem;                      // why the file did not decode; empty when it did
    };
    using FileCache = QHash<QString, CachedFile>; // by file name
    struct ReadResult;
    // Lists and decodes the folder; files whose stamp matches the cache are taken from it.
    static ReadResult readFolder(const QString &dir, const FileCache &cache);
    // Settles the temporary files of saves a killed run left: a whole one newer than its file
    // takes the file's place, the others go. Before any write of this run.
    void recoverTemporaries();
    // Sets aside, on the writer's thread, the files a read could not decode.
    struct Damaged;
    void setAsideDamaged(const std::vector<Damaged> &damaged);
    // A save or deletion made while a background read runs, replayed on its result.
    struct Change {
        enum class Kind { Save, Remove } kind;
        MeetingSession session; // save
        QString file;           // save: the file written, "" when none
        QUuid id;
    };
    void apply(ReadResult &&result, const std::vector<Change> &changes);
    // The list's side of save and deleteSession, without telling observers.
    void applySave(const MeetingSession &session, const QString &written);
    void applyRemove(const QUuid &id);
    // Removes every file the session with this id may be in; empty, or why one stays.
    [[nodiscard]] QString removeFiles(const QUuid &id) const;
    // The same, with no write of the session landing after it.
    [[nodiscard]] QString removeFilesForGood(const QUuid &id);

    // What search looks through, lower-cased: display title, summary and line texts as UTF-8,
    // each ended by a zero byte so a match never spans two of them.
    static QByteArray searchText(const MeetingSession &session);
    struct WriteGate;
    using WriteFile = std::function<QString(const QString &path, const QByteArray &bytes)>;
    // A write on the writer's thread, through `writeFile` when set: nothing when the session was
    // deleted before its turn or before its rename. The error text, empty when written.
    [[nodiscard]] static QString writeInTurn(WriteGate &gate, const QUuid &id, quint64 generation,
                                             const QString &path, const QByteArray &bytes,
                                             const WriteFile &writeFile);
    // Syncs the folder on the writer's thread, after the writes asked for before.
    void syncFolderLater();
    // Queues the session's write behind every write asked for before it.
    QFuture<QString> enqueue(const MeetingSession &session);
    // The write of the session as it is now, in its turn among the writes and deletions.
    std::function<QString()> writeJob(const MeetingSession &session) const;
    // A background save landed: the entry lives in that file now.
    void adoptFile(const QUuid &id, const QString &path);
    void publish();

    QString m_dir;
    QList<MeetingSession> m_sessions;
    // Parallel to m_sessions: the files each entry came from or was written to (none: in memory).
    QList<QStringList> m_files;
    std::vector<QByteArray> m_searchTexts;
    quint64 m_revision = 0;

    FileCache m_cache;
    QStringList m_setAside;
    QHash<QString, FileStamp> m_damagedSeen; // told once per file as it stands
    // Writes run one at a time in the order asked. A deletion counts up its session's number, so a
    // write asked for before it writes nothing, and the write running removes what it wrote. The
    // lock is held only around those checks and the deletion's removals, never through a write.
    struct WriteGate {
        QMutex lock;
        QHash<QUuid, quint64> deletions;
    };
    std::shared_ptr<WriteGate> m_gate = std::make_shared<WriteGate>();
    int m_pendingSaves = 0;
    struct {
        bool running = false, again = false;
        quint64 generation = 0; // a sync reload or a replaced list makes a running read stale
        std::vector<Change> changes;
    } m_reload;
    QThreadPool m_writer; // last: it goes first, once its writes are done
};

} // namespace pevrix
