#pragma once

#include "MeetingSession.h"

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QString>
#include <QUuid>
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
    static SessionStore &shared();
    // Creates the folder and loads it.
    explicit SessionStore(const Paths &paths, QObject *parent = nullptr);

    const QList<MeetingSession> &sessions() const { return m_sessions; }
    // Replaces the list as it stands (sample sessions, for example); nothing is written.
    void setSessions(const QList<MeetingSession> &sessions);
    QString dir() const { return m_dir; }

    // Reads every regular file of the folder; sessions that do not decode are skipped and left on disk.
    void reload();
    std::optional<MeetingSession> session(const QUuid &id) const;
    // Writes <UUID>.json and replaces the first entry with the id in place, or adds it at the front.
    // False when the file could not be written (logged); the list holds the session all the same.
    bool save(const MeetingSession &session);
    // Removes the files the sessions with this id were read from, and the entries.
    void deleteSession(const QUuid &id);
    // Removes the file of every listed session and empties the list.
    void deleteAll();
    // Sessions whose display title, summary or a transcript line contains the query, ignoring case.
    QList<MeetingSession> search(const QString &query) const;
    // Past sessions as prompt text, at most `limit` user-perceived characters.
    QString knowledgeBlock(qsizetype limit) const;

    // The file a session of this id is written to.
    QString fileFor(const QUuid &id) const;

signals:
    void sessionsChanged();
    void changed();

private:
    // What search looks through, lower-cased: display title, summary and line texts as UTF-8,
    // each ended by a zero byte so a match never spans two of them.
    static QByteArray searchText(const MeetingSession &session);
    void publish();

    QString m_dir;
    QList<MeetingSession> m_sessions;
    // Parallel to m_sessions: the file each entry came from or was written to ("" when none).
    QStringList m_files;
    std::vector<QByteArray> m_searchTexts;
};

} // namespace pevrix
