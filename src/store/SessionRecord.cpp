/*
 * Holds the session list with two parallel vectors, one for what is known of each entry and one
 * for its search text, so index i must mean the same session in all three. Changes by the program
 * go in at once and raise a running count. merge compares those numbers with the count taken when
 * a folder read began, to choose between the held version and the one found. Search texts are made
 * on first use, or come ready with a folder read, and are emptied when put replaces a session.
 */
#include "SessionRecord.h"

#include "store/CharacterClass.h"

#include <algorithm>
#include <cstring>
#include <numeric>

namespace pevrix {

qsizetype SessionRecord::indexOf(const QUuid &id) const {
    for (qsizetype i = 0; i < m_sessions.size(); ++i)
        if (m_sessions[i].id == id) return i;
    return -1;
}

// A replaced entry keeps its state, so its files and unanswered saves stay known. A new one goes
// to the front whatever its start time; the next merge sorts it into place.
qsizetype SessionRecord::put(const MeetingSession &session) {
    qsizetype i = indexOf(session.id);
    if (i < 0) {
        m_sessions.prepend(session);
        m_states.insert(m_states.begin(), State{});
        m_searchTexts.insert(m_searchTexts.begin(), QByteArray());
        i = 0;
    } else {
        m_sessions[i] = session;
        m_searchTexts[size_t(i)].clear();
    }
    touch(i);
    return i;
}

void SessionRecord::remove(const QUuid &id) {
    // Walking backwards keeps the indexes still to visit valid after a removal. The walk goes on
    // past a match because replaceAll does not check its list for repeated ids.
    for (qsizetype i = m_sessions.size() - 1; i >= 0; --i) {
        if (m_sessions[i].id != id) continue;
        m_sessions.removeAt(i);
        m_states.erase(m_states.begin() + i);
        m_searchTexts.erase(m_searchTexts.begin() + i);
    }
    // Noted even when the id is not listed: a read begun at count 5 may still carry the session,
    // and the deletion, numbered 6, makes merge skip it.
    m_deletedAt.insert(id, ++m_count);
}

void SessionRecord::replaceAll(const QList<MeetingSession> &sessions) {
    m_sessions = sessions;
    ++m_count;
    // All entries share the new count, so a read begun earlier cannot displace them. One begun
    // later can, as none is pending.
    m_states.assign(size_t(sessions.size()), State{{}, 0, false, false, m_count});
    m_searchTexts.assign(size_t(sessions.size()), QByteArray());
}

void SessionRecord::merge(const SessionFolderReader::Result &read, quint64 since) {
    QHash<QUuid, qsizetype> at;
    at.reserve(m_sessions.size());
    for (qsizetype i = 0; i < m_sessions.size(); ++i)
        at.insert(m_sessions[i].id, i);
    // The comparison is strict: with `since` at 7, a change numbered 7 was made before the read
    // began and gives way to the folder, while one numbered 8 stays.
    const auto held = [&](qsizetype i) {
        return m_states[size_t(i)].pending() || m_states[size_t(i)].changed > since;
    };

    QList<MeetingSession> sessions;
    std::vector<State> states;
    std::vector<QByteArray> texts;
    sessions.reserve(qsizetype(read.sessions.size()) + m_sessions.size());
    std::vector<bool> used(size_t(m_sessions.size()), false);
    const auto keep = [&](qsizetype i) {
        used[size_t(i)] = true;
        sessions.append(m_sessions[i]);
        states.push_back(m_states[size_t(i)]);
        texts.push_back(m_searchTexts[size_t(i)]);
    };
    for (const auto &listed : read.sessions) {
        const MeetingSession &found = listed.loaded->session;
        // Deleted while the read ran: what it saw is gone.
        if (m_deletedAt.value(found.id) > since) continue;
        // A recovered session starts as unwritten and so counts as pending: later merges keep it
        // until its state says the copy landed.
        State state{listed.files, 0, false, !listed.loaded->whole, 0};
        if (const auto it = at.constFind(found.id); it != at.cend()) {
            if (held(*it)) {
                // The program's version wins; the files found hold the id too.
                keep(*it);
                for (const QString &f : listed.files)
                    if (!states.back().files.contains(f)) states.back().files << f;
                continue;
            }
            used[size_t(*it)] = true;
            // The number is carried over so that a read begun before that change still cannot
            // replace the entry.
            state.changed = m_states[size_t(*it)].changed;
        }
        sessions.append(found);
        states.push_back(std::move(state));
        texts.push_back(listed.loaded->searchText);
    }
    // What the program holds and the folder did not show stays; the rest was removed from outside.
    for (qsizetype i = 0; i < m_sessions.size(); ++i)
        if (!used[size_t(i)] && held(i)) keep(i);

    std::vector<qsizetype> order(size_t(sessions.size()));
    std::iota(order.begin(), order.end(), 0);
    // Sorting indexes lets one order serve all three lists. Sessions with equal starts keep the
    // order they were gathered in, those from the read's list first.
    std::stable_sort(order.begin(), order.end(),
                     [&](qsizetype a, qsizetype b) { return sessions[a].startedAt > sessions[b].startedAt; });
    m_sessions.clear();
    m_sessions.reserve(sessions.size());
    m_states.clear();
    m_states.reserve(order.size());
    m_searchTexts.clear();
    m_searchTexts.reserve(order.size());
    for (const qsizetype i : order) {
        m_sessions.append(std::move(sessions[i]));
        m_states.push_back(std::move(states[size_t(i)]));
        m_searchTexts.push_back(std::move(texts[size_t(i)]));
    }
}

QByteArray SessionRecord::searchText(const MeetingSession &session) {
    // Joined first, then lower-cased and converted once: one allocation per step, not per line.
    const QString title = session.displayTitle();
    qsizetype size = title.size() + session.summary.size() + 2;
    for (const TranscriptLine &line : session.lines)
        size += line.text.size() + 1;
    QString joined;
    joined.reserve(size);
    joined += title;
    joined += QChar(0);
    joined += session.summary;
    joined += QChar(0);
    for (const TranscriptLine &line : session.lines) {
        joined += line.text;
        joined += QChar(0);
    }
    return std::move(joined).toLower().toUtf8();
}

const QByteArray &SessionRecord::searchTextAt(qsizetype i) const {
    // Never empty once made: it holds the separators at least.
    QByteArray &text = m_searchTexts[size_t(i)];
    // Fills the cache from a const method, so even a search writes to the record.
    if (text.isEmpty()) text = searchText(m_sessions[i]);
    return text;
}

QList<MeetingSession> SessionRecord::search(const QString &query) const {
    const QString needle = CharacterClass::trimmedSpacesAndTabs(query).toLower();
    if (needle.isEmpty()) return m_sessions;
    const QByteArray bytes = needle.toUtf8();
    QList<MeetingSession> found;
    if (bytes.contains('\0')) {
        // The zero separates the texts in the prepared form; look through each text instead.
        for (const MeetingSession &s : m_sessions) {
            const auto has = [&](const QString &t) { return t.toLower().contains(needle); };
            if (has(s.displayTitle()) || has(s.summary) ||
                std::any_of(s.lines.cbegin(), s.lines.cend(),
                            [&](const TranscriptLine &l) { return has(l.text); }))
                found.append(s);
        }
        return found;
    }
    for (qsizetype i = 0; i < m_sessions.size(); ++i) {
        const QByteArray &hay = searchTextAt(i);
        // Comparing bytes is enough: in UTF-8 an encoded character never begins inside another, so
        // a match falls on whole characters.
        if (memmem(hay.constData(), size_t(hay.size()), bytes.constData(), size_t(bytes.size())))
            found.append(m_sessions[i]);
    }
    return found;
}

} // namespace pevrix
