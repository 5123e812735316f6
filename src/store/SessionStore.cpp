#include "SessionStore.h"

#include "store/CharacterClass.h"

#include "Graphemes.h"
#include "Log.h"
#include "RecordJson.h"
#include "SessionJson.h"
#include "platform/AtomicFile.h"
#include "platform/Paths.h"
#include "platform/RegularFile.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QLocale>
#include <QtConcurrent/QtConcurrentMap>
#include <algorithm>

namespace pevrix {

namespace {

constexpr qsizetype kTranscriptPerSession = 8000;

struct Loaded {
    MeetingSession session;
    QString file;
    QByteArray searchText;
};

} // namespace

SessionStore &SessionStore::shared() {
    static SessionStore *store = new SessionStore(Paths::fromEnvironment());
    return *store;
}

SessionStore::SessionStore(const Paths &paths, QObject *parent)
    : QObject(parent)
    , m_dir(paths.appFolder() + QStringLiteral("/sessions")) {
    makePrivateFolder(m_dir);
    reload();
}

QString SessionStore::fileFor(const QUuid &id) const {
    return m_dir + u'/' + RecordJson::uuidText(id) + QStringLiteral(".json");
}

QByteArray SessionStore::searchText(const MeetingSession &session) {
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

void SessionStore::publish() {
    emit sessionsChanged();
    emit changed();
}

void SessionStore::setSessions(const QList<MeetingSession> &sessions) {
    m_sessions = sessions;
    m_files = QStringList(sessions.size(), QString());
    m_searchTexts.clear();
    for (const MeetingSession &s : m_sessions)
        m_searchTexts.push_back(searchText(s));
    publish();
}

void SessionStore::reload() {
    // Sorted by name so sessions that started at the same second keep a stable order.
    const QStringList names = QDir(m_dir).entryList(QDir::Files | QDir::Hidden, QDir::Name);
    // Reading and decoding are pure work on separate files: spread them over the pool, then
    // take the results here in listing order.
    const QString dir = m_dir;
    std::vector<std::optional<Loaded>> loaded =
        QtConcurrent::blockingMapped<std::vector<std::optional<Loaded>>>(
            names, [dir](const QString &name) -> std::optional<Loaded> {
                const QString path = dir + u'/' + name;
                const auto bytes = RegularFile::read(path).bytes; // a pipe or device left there would block
                if (!bytes) return std::nullopt;
                auto session = SessionJson::decode(*bytes);
                if (!session) return std::nullopt;
                QByteArray text = searchText(*session);
                return Loaded{std::move(*session), path, std::move(text)};
            });
    std::erase_if(loaded, [](const std::optional<Loaded> &l) { return !l; });
    std::stable_sort(loaded.begin(), loaded.end(), [](const auto &a, const auto &b) {
        return a->session.startedAt > b->session.startedAt;
    });
    m_sessions.clear();
    m_files.clear();
    m_searchTexts.clear();
    m_sessions.reserve(qsizetype(loaded.size()));
    m_files.reserve(qsizetype(loaded.size()));
    m_searchTexts.reserve(loaded.size());
    for (auto &l : loaded) {
        m_sessions.append(std::move(l->session));
        m_files.append(l->file);
        m_searchTexts.push_back(std::move(l->searchText));
    }
    publish();
}

std::optional<MeetingSession> SessionStore::session(const QUuid &id) const {
    for (const MeetingSession &s : m_sessions)
        if (s.id == id) return s;
    return std::nullopt;
}

bool SessionStore::save(const MeetingSession &session) {
    const QString path = fileFor(session.id);
    const AtomicFile::Result result =
        AtomicFile::write(path, QJsonDocument(session.toJson()).toJson(QJsonDocument::Indented),
                          {.access = AtomicFile::Access::Private});
    const bool written = result.ok();
    if (!written) Log::write(QStringLiteral("session not saved: ") + result.error);
    const auto it = std::find_if(m_sessions.cbegin(), m_sessions.cend(),
                                 [&](const MeetingSession &s) { return s.id == session.id; });
    if (it != m_sessions.cend()) {
        const qsizetype i = it - m_sessions.cbegin();
        // A session read from another file now lives in its own; the old file would bring the
        // earlier version back at the next load.
        if (written && !m_files[i].isEmpty() && m_files[i] != path) QFile::remove(m_files[i]);
        m_sessions[i] = session;
        if (written) m_files[i] = path;
        m_searchTexts[size_t(i)] = searchText(session);
    } else {
        m_sessions.prepend(session);
        m_files.prepend(written ? path : QString());
        m_searchTexts.insert(m_searchTexts.begin(), searchText(session));
    }
    publish();
    return written;
}

void SessionStore::deleteSession(const QUuid &id) {
    QFile::remove(fileFor(id));
    for (qsizetype i = m_sessions.size() - 1; i >= 0; --i) {
        if (m_sessions[i].id != id) continue;
        if (!m_files[i].isEmpty()) QFile::remove(m_files[i]);
        m_sessions.removeAt(i);
        m_files.removeAt(i);
        m_searchTexts.erase(m_searchTexts.begin() + i);
    }
    publish();
}

void SessionStore::deleteAll() {
    for (qsizetype i = 0; i < m_sessions.size(); ++i)
        QFile::remove(m_files[i].isEmpty() ? fileFor(m_sessions[i].id) : m_files[i]);
    m_sessions.clear();
    m_files.clear();
    m_searchTexts.clear();
    publish();
}

QList<MeetingSession> SessionStore::search(const QString &query) const {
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
        const QByteArray &hay = m_searchTexts[size_t(i)];
        if (memmem(hay.constData(), size_t(hay.size()), bytes.constData(), size_t(bytes.size())))
            found.append(m_sessions[i]);
    }
    return found;
}

QString SessionStore::knowledgeBlock(qsizetype limit) const {
    QString text;
    qsizetype length = 0;
    const QLocale locale = QLocale::system();
    for (const MeetingSession &s : m_sessions) {
        QString part = QStringLiteral("\n=== Meeting: ") + s.displayTitle() + QStringLiteral(" (") +
                       locale.toString(s.startedAt.toLocalTime(), QLocale::ShortFormat) +
                       QStringLiteral(") ===\n");
        if (!s.summary.isEmpty()) part += QStringLiteral("Summary:\n") + s.summary + u'\n';
        part += QStringLiteral("Transcript:\n") +
                Graphemes::prefix(s.transcriptText(), kTranscriptPerSession) + u'\n';
        text += part;
        length += Graphemes::count(part);
        if (length > limit) break;
    }
    return Graphemes::prefix(text, limit);
}

} // namespace pevrix
