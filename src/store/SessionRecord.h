#pragma once

#include "MeetingSession.h"
#include "SessionFolderReader.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>
#include <QUuid>
#include <vector>

namespace pevrix {

// The program's own record of its sessions, newest first: what the folder held, plus every save
// asked for and not landed, every save the disk refused and every copy taken from a damaged file
// not yet written. The program's changes go in at once; a read of the folder adds what it found and
// never drops or rolls back what is pending, nor anything the program changed while the read ran.
class SessionRecord {
public:
    // What the record knows of an entry beside its content.
    struct State {
        QStringList files;      // the files it was read from or written to (none: in memory only)
        int saving = 0;         // saves asked for and not answered
        bool refused = false;   // the last answered save was refused
        bool unwritten = false; // taken from a damaged file, the copy not in place yet
        quint64 changed = 0;    // the record's count when the program last changed the entry
        bool pending() const { return saving > 0 || refused || unwritten; }
    };

    const QList<MeetingSession> &sessions() const { return m_sessions; }
    qsizetype indexOf(const QUuid &id) const;
    State &state(qsizetype i) { return m_states[size_t(i)]; }
    const State &state(qsizetype i) const { return m_states[size_t(i)]; }
    // Counts every change the program makes; a read compares with the count when it began.
    quint64 count() const { return m_count; }

    // The session as the program holds it now: replaces the entry in place, or goes first.
    qsizetype put(const MeetingSession &session);
    // The entry changed in what the record knows of it (a save answered, a copy landed).
    void touch(qsizetype i) { m_states[size_t(i)].changed = ++m_count; }
    // Removes the entry, if listed; a read begun before never brings it back.
    void remove(const QUuid &id);
    // The list as given, every entry in memory only.
    void replaceAll(const QList<MeetingSession> &sessions);
    // Adds what a read of the folder found, begun when the count was `since`.
    void merge(const SessionFolderReader::Result &read, quint64 since);

    QList<MeetingSession> search(const QString &query) const;
    // What search looks through, lower-cased: display title, summary and line texts as UTF-8,
    // each ended by a zero byte so a match never spans two of them.
    static QByteArray searchText(const MeetingSession &session);

private:
    const QByteArray &searchTextAt(qsizetype i) const;
    QList<MeetingSession> m_sessions;
    std::vector<State> m_states;
    // Made when first searched: a save on the GUI thread pays for no line.
    mutable std::vector<QByteArray> m_searchTexts;
    QHash<QUuid, quint64> m_deletedAt;
    quint64 m_count = 0;
};

} // namespace pevrix
