#pragma once

#include "MeetingSession.h"
#include "SessionFolderReader.h"
#include "SessionRecord.h"
#include "SessionWriter.h"
#include "platform/SetAsideFiles.h"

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
// folder (0700, files 0600). The list is the program's own record (SessionRecord): what the folder
// held plus every save on its way, refused by the disk, or taken from a damaged file and not yet
// written. Reads of the folder (SessionFolderReader) add to it; every write, rename and removal
// goes through one ordered writer off the GUI thread (SessionWriter).
class SessionStore : public QObject {
    Q_OBJECT
    Q_PROPERTY(QList<MeetingSession> sessions READ sessions WRITE setSessions NOTIFY sessionsChanged)
public:
    // Creates the folder, settles the saves an earlier run left unfinished, and loads it.
    explicit SessionStore(const Paths &paths, QObject *parent = nullptr);
    ~SessionStore() override;

    const QList<MeetingSession> &sessions() const { return m_record.sessions(); }
    // Replaces the list as it stands (sample sessions, for example); nothing is written.
    void setSessions(const QList<MeetingSession> &sessions);
    QString dir() const { return m_dir; }

    // Reads the folder's session files ("<UUID>.json"; other names are not ours and stay as they
    // are), each id once, and adds them to the list; a session the program holds unsaved keeps the
    // program's version, and one whose file is gone from outside leaves the list unless the
    // program holds it unsaved. A file that does not decode is logged and set aside under a name no
    // read takes (takeSetAside) once what can be taken from it (every line and exchange that reads)
    // is written to the session's file; until then it stays where it is and the list holds the copy.
    void reload();
    // The same read off the GUI thread: the list stays as it is until the read is added to it.
    // Only files whose size, time or inode changed since the last read are decoded again. Saves
    // and deletions made meanwhile win over what the read saw. A call while one runs makes it run
    // once more after.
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
    // Removes the files the session with this id was read from, its unfinished temporaries and
    // the copies of it set aside as damaged, then the entry; when a file stays, so does the entry
    // (it would come back at the next load). Waits for no write: one asked for before leaves no
    // file, and one running drops its rename. The folder is synced off the GUI thread, after the
    // writes before it.
    [[nodiscard]] Removal deleteSession(const QUuid &id);
    // Deletes every listed session as deleteSession does, also those whose save is on its way or
    // was refused; an entry whose file stays is kept.
    [[nodiscard]] Removal deleteAll();
    // Sessions whose display title, summary or a transcript line contains the query, ignoring case.
    QList<MeetingSession> search(const QString &query) const;
    // Past sessions as prompt text, at most `limit` user-perceived characters.
    QString knowledgeBlock(qsizetype limit) const;

    // The file a session of this id is written to.
    QString fileFor(const QUuid &id) const;
    // The session id a file name of the folder stands for: "<UUID>.json", nothing else.
    static std::optional<QUuid> idOfFileName(const QString &name) {
        return SessionFolderReader::idOfFileName(name);
    }

    // Files of the folder that could not be read and were set aside since the last call (the paths
    // they have now; a file that could not be moved is named where it stays).
    QStringList takeSetAside();

    // Writes a file's bytes in place, durably; the error text, empty when written. Called on the
    // writer's thread; tests replace it to refuse a write. Unset, the store's own durable write runs.
    std::function<QString(const QString &path, const QByteArray &bytes)> writeFile;
    // Called on the writer's thread once a write's bytes are staged by the store's own writer, just
    // before its rename, which a deletion made meanwhile drops: tests hold a write there.
    std::function<void(const QString &path)> beforeRename;

    // Whether the last answered save of this listed session was refused by the disk: the list
    // holds it as the program does until a save lands or it is deleted.
    bool saveRefused(const QUuid &id) const;

signals:
    void sessionsChanged();
    void changed();
    // Around the replacement of the list by a read of the folder (either kind of reload).
    void aboutToReload();
    void reloaded();
    // On the GUI thread, after a load set at least one file aside (takeSetAside).
    void setAsideFound();

private:
    // Adds what a read of the folder found, begun when the record's count was `since`.
    void apply(SessionFolderReader::Result &&result, quint64 since);
    // Sets aside, in turn among the writes, the files a read could not decode, with the copy of
    // what they hold written first.
    void settleDamaged(const std::vector<SessionFolderReader::Damaged> &damaged);
    // A save of the session was answered.
    void landed(const QUuid &id, bool written);
    // The test seams as they are now, for a job asked for now.
    SessionWriter::Seams seams() const;
    void publish();

    QString m_dir;
    SessionRecord m_record;
    quint64 m_revision = 0;
    SessionFolderReader::FileCache m_cache;
    SetAsideFiles m_setAside;
    QHash<QString, SessionFolderReader::FileStamp> m_damagedTold; // told once per file as it stands
    int m_pendingSaves = 0;
    struct {
        bool running = false, again = false;
        quint64 generation = 0; // a sync reload or a replaced list makes a running read stale
    } m_reload;
    std::unique_ptr<SessionWriter> m_writer; // last: it goes first, once its writes are done
};

} // namespace pevrix
