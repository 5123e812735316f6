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
#include <QFutureWatcher>
#include <QJsonDocument>
#include <QLocale>
#include <QPointer>
#include <QtConcurrent/QtConcurrentMap>
#include <QtConcurrent/QtConcurrentRun>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

namespace pevrix {

namespace {

constexpr qsizetype kTranscriptPerSession = 8000;

// Asking about past meetings waits for the knowledge block: most text is plain ASCII, where every
// character is a user-perceived one and no boundary search is needed.
bool plain(QStringView text) {
    for (const QChar c : text)
        if (c.unicode() >= 0x80 || c == u'\r') return false;
    return true;
}

qsizetype graphemeCount(const QString &text) {
    return plain(text) ? text.size() : Graphemes::count(text);
}

QString graphemePrefix(const QString &text, qsizetype n) {
    // A cut before a plain character is a boundary when everything before it is plain too.
    if (n >= 0 && n < text.size() && plain(QStringView(text).left(n + 1))) return text.left(n);
    return Graphemes::prefix(text, n);
}

// The first `n` user-perceived characters of the session's transcript, formatting only the lines
// that reach into them.
QString transcriptHead(const MeetingSession &session, qsizetype n) {
    qsizetype take = 0, units = 0;
    while (take < session.lines.size() && units <= n) {
        const TranscriptLine &line = session.lines[take++];
        units += line.text.size() + line.speaker.size() + 14; // "[HH:mm:ss] ", ": " and the line feed
    }
    for (;;) {
        if (take >= session.lines.size()) return graphemePrefix(session.transcriptText(), n);
        MeetingSession head;
        head.lines = session.lines.first(take);
        QString text = head.transcriptText();
        // More characters than the cut: the cut falls where it would in the whole transcript.
        if (graphemeCount(text) > n) return graphemePrefix(text, n);
        take = std::min(session.lines.size(), take * 2);
    }
}

} // namespace

struct SessionStore::Loaded {
    MeetingSession session;
    QString file;
    QByteArray searchText;
};

struct SessionStore::ReadResult {
    std::vector<std::shared_ptr<const Loaded>> sessions; // newest first
    FileCache cache;
};

SessionStore::SessionStore(const Paths &paths, QObject *parent)
    : QObject(parent)
    , m_dir(paths.appFolder() + QStringLiteral("/sessions")) {
    m_writer.setMaxThreadCount(1);
    // A folder that can't be made fails the first save into it, which the user is told.
    (void)makePrivateFolder(m_dir);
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
    ++m_revision;
    emit sessionsChanged();
    emit changed();
}

void SessionStore::setSessions(const QList<MeetingSession> &sessions) {
    // The list set here wins over a read still running.
    ++m_reload.generation;
    m_reload.changes.clear();
    m_sessions = sessions;
    m_files = QStringList(sessions.size(), QString());
    m_searchTexts.clear();
    for (const MeetingSession &s : m_sessions)
        m_searchTexts.push_back(searchText(s));
    publish();
}

SessionStore::ReadResult SessionStore::readFolder(const QString &dir, const FileCache &cache) {
    // Sorted by name so sessions that started at the same second keep a stable order.
    const QStringList names = QDir(dir).entryList(QDir::Files | QDir::Hidden, QDir::Name);
    struct Entry {
        QString name;
        FileStamp stamp;
        std::shared_ptr<const Loaded> loaded;
        bool known = false;
    };
    std::vector<Entry> entries;
    entries.reserve(size_t(names.size()));
    std::vector<Entry *> unknown;
    for (const QString &name : names) {
        Entry e{name, {}, nullptr, false};
        struct stat st {};
        // Stamped before the read: a file changed meanwhile has another stamp at the next read.
        if (::stat(QFile::encodeName(dir + u'/' + name).constData(), &st) == 0)
            e.stamp = {qint64(st.st_size), qint64(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec,
                       quint64(st.st_ino)};
        const auto cached = cache.constFind(name);
        if (e.stamp.size >= 0 && cached != cache.cend() && cached->stamp == e.stamp) {
            e.loaded = cached->loaded;
            e.known = true;
        }
        entries.push_back(std::move(e));
    }
    for (Entry &e : entries)
        if (!e.known) unknown.push_back(&e);
    // Reading and decoding are pure work on separate files: spread them over the pool.
    QtConcurrent::blockingMap(unknown, [dir](Entry *e) {
        const QString path = dir + u'/' + e->name;
        const auto bytes = RegularFile::read(path).bytes; // a pipe or device left there would block
        if (!bytes) return;
        auto session = SessionJson::decode(*bytes);
        if (!session) return;
        QByteArray text = searchText(*session);
        e->loaded = std::make_shared<const Loaded>(Loaded{std::move(*session), path, std::move(text)});
    });

    ReadResult result;
    result.cache.reserve(qsizetype(entries.size()));
    for (const Entry &e : entries) {
        if (e.stamp.size >= 0) result.cache.insert(e.name, {e.stamp, e.loaded});
        if (e.loaded) result.sessions.push_back(e.loaded);
    }
    std::stable_sort(result.sessions.begin(), result.sessions.end(), [](const auto &a, const auto &b) {
        return a->session.startedAt > b->session.startedAt;
    });
    return result;
}

void SessionStore::apply(ReadResult &&result, const std::vector<Change> &changes) {
    emit aboutToReload();
    m_sessions.clear();
    m_files.clear();
    m_searchTexts.clear();
    m_sessions.reserve(qsizetype(result.sessions.size()));
    m_files.reserve(qsizetype(result.sessions.size()));
    m_searchTexts.reserve(result.sessions.size());
    for (const auto &l : result.sessions) {
        m_sessions.append(l->session);
        m_files.append(l->file);
        m_searchTexts.push_back(l->searchText);
    }
    m_cache = std::move(result.cache);
    // Made while the folder was read: the files may or may not have been seen, the list must
    // hold them either way.
    for (const Change &c : changes) {
        if (c.kind == Change::Kind::Save)
            applySave(c.session, c.file);
        else
            applyRemove(c.id);
    }
    publish();
    emit reloaded();
}

void SessionStore::reload() {
    // Every file is decoded again: a reload on request trusts nothing it read before.
    ReadResult result = readFolder(m_dir, {});
    ++m_reload.generation; // a background read still running would bring back an older state
    m_reload.changes.clear();
    apply(std::move(result), {});
}

void SessionStore::reloadInBackground() {
    if (m_reload.running) {
        m_reload.again = true;
        return;
    }
    m_reload.running = true;
    m_reload.changes.clear();
    const quint64 generation = m_reload.generation;
    auto *watcher = new QFutureWatcher<std::shared_ptr<ReadResult>>(this);
    connect(watcher, &QFutureWatcherBase::finished, this, [this, watcher, generation] {
        watcher->deleteLater();
        m_reload.running = false;
        const QFuture<std::shared_ptr<ReadResult>> future = watcher->future();
        if (generation == m_reload.generation && future.resultCount() > 0 && future.result()) {
            const std::vector<Change> changes = std::exchange(m_reload.changes, {});
            apply(std::move(*future.result()), changes);
        }
        m_reload.changes.clear();
        if (std::exchange(m_reload.again, false)) reloadInBackground();
    });
    const QString dir = m_dir;
    watcher->setFuture(QtConcurrent::run(
        [dir, cache = m_cache] { return std::make_shared<ReadResult>(readFolder(dir, cache)); }));
}

std::optional<MeetingSession> SessionStore::session(const QUuid &id) const {
    for (const MeetingSession &s : m_sessions)
        if (s.id == id) return s;
    return std::nullopt;
}

QString SessionStore::write(const QString &path, const QByteArray &bytes) {
    const AtomicFile::Result result = AtomicFile::write(path, bytes, {.access = AtomicFile::Access::Private});
    return result.error;
}

QFuture<QString> SessionStore::enqueue(const MeetingSession &session) {
    const QUuid id = session.id;
    quint64 generation = 0;
    {
        QMutexLocker lock(&m_gate->lock);
        generation = m_gate->deletions.value(id);
    }
    // The copy shares the lists with the caller's record: the GUI thread pays for no line here.
    return QtConcurrent::run(
        &m_writer, [gate = m_gate, generation, path = fileFor(id), session, writeFile = writeFile] {
            const QByteArray bytes = QJsonDocument(session.toJson()).toJson(QJsonDocument::Indented);
            QMutexLocker lock(&gate->lock);
            if (gate->deletions.value(session.id) != generation) return QString(); // deleted meanwhile
            const QString error = writeFile ? writeFile(path, bytes) : write(path, bytes);
            if (!error.isEmpty()) Log::write(QStringLiteral("session not saved: ") + error);
            return error;
        });
}

QFuture<bool> SessionStore::checkpoint(const MeetingSession &session) {
    return enqueue(session).then([](const QString &error) { return error.isEmpty(); });
}

void SessionStore::waitForWrites() {
    // Waiting on the pool rather than on a future: a future waited for may be run here, out of turn.
    m_writer.waitForDone();
}

bool SessionStore::save(const MeetingSession &session) {
    const QString path = fileFor(session.id);
    const QFuture<QString> write = enqueue(session);
    waitForWrites();
    const bool written = write.result().isEmpty();
    const QString file = written ? path : QString();
    applySave(session, file);
    if (m_reload.running) m_reload.changes.push_back({Change::Kind::Save, session, file, session.id});
    publish();
    return written;
}

void SessionStore::saveInBackground(const MeetingSession &session, QObject *context,
                                    std::function<void(bool)> done) {
    // The list holds it now; its file counts once it landed.
    applySave(session, QString());
    if (m_reload.running) m_reload.changes.push_back({Change::Kind::Save, session, QString(), session.id});
    publish();
    ++m_pendingSaves;
    auto *watcher = new QFutureWatcher<QString>(this);
    connect(watcher, &QFutureWatcherBase::finished, this,
            [this, watcher, id = session.id, context = QPointer<QObject>(context), done] {
                watcher->deleteLater();
                --m_pendingSaves;
                const bool written = watcher->future().resultCount() > 0 && watcher->result().isEmpty();
                if (written) adoptFile(id, fileFor(id));
                if (context && done) done(written);
            });
    watcher->setFuture(enqueue(session));
}

void SessionStore::adoptFile(const QUuid &id, const QString &path) {
    for (qsizetype i = 0; i < m_sessions.size(); ++i) {
        if (m_sessions[i].id != id || m_files[i] == path) continue;
        // The file it was read from would bring the earlier version back at the next load.
        if (!m_files[i].isEmpty()) QFile::remove(m_files[i]);
        m_files[i] = path;
        return;
    }
}

void SessionStore::applySave(const MeetingSession &session, const QString &written) {
    const auto it = std::find_if(m_sessions.cbegin(), m_sessions.cend(),
                                 [&](const MeetingSession &s) { return s.id == session.id; });
    if (it != m_sessions.cend()) {
        const qsizetype i = it - m_sessions.cbegin();
        // A session read from another file now lives in its own; the old file would bring the
        // earlier version back at the next load.
        if (!written.isEmpty() && !m_files[i].isEmpty() && m_files[i] != written) QFile::remove(m_files[i]);
        m_sessions[i] = session;
        if (!written.isEmpty()) m_files[i] = written;
        m_searchTexts[size_t(i)] = searchText(session);
    } else {
        m_sessions.prepend(session);
        m_files.prepend(written);
        m_searchTexts.insert(m_searchTexts.begin(), searchText(session));
    }
}

namespace {

// Empty when the file is gone, also when it was gone before; else why it stays.
[[nodiscard]] QString removeFile(const QString &path) {
    if (::unlink(QFile::encodeName(path).constData()) == 0 || errno == ENOENT) return {};
    return QString::fromLocal8Bit(std::strerror(errno));
}

} // namespace

QString SessionStore::removeFiles(const QUuid &id) const {
    QStringList files{fileFor(id)};
    for (qsizetype i = 0; i < m_sessions.size(); ++i)
        if (m_sessions[i].id == id && !m_files[i].isEmpty() && !files.contains(m_files[i]))
            files << m_files[i];
    for (const QString &file : files) {
        const QString error = removeFile(file);
        if (!error.isEmpty()) {
            Log::write(QStringLiteral("session not deleted: ") + file + QStringLiteral(": ") + error);
            return error;
        }
    }
    return {};
}

QString SessionStore::removeFilesForGood(const QUuid &id) {
    // The write running is waited for, and one asked for before now lands nothing: either would
    // put the file back.
    QMutexLocker lock(&m_gate->lock);
    const QString error = removeFiles(id);
    if (error.isEmpty()) ++m_gate->deletions[id];
    return error;
}

SessionStore::Removal SessionStore::deleteSession(const QUuid &id) {
    if (const QString error = removeFilesForGood(id); !error.isEmpty()) return {error, 1};
    applyRemove(id);
    if (m_reload.running) m_reload.changes.push_back({Change::Kind::Remove, {}, {}, id});
    publish();
    return {};
}

void SessionStore::applyRemove(const QUuid &id) {
    for (qsizetype i = m_sessions.size() - 1; i >= 0; --i) {
        if (m_sessions[i].id != id) continue;
        if (!m_files[i].isEmpty()) QFile::remove(m_files[i]);
        m_sessions.removeAt(i);
        m_files.removeAt(i);
        m_searchTexts.erase(m_searchTexts.begin() + i);
    }
}

SessionStore::Removal SessionStore::deleteAll() {
    Removal removal;
    for (qsizetype i = m_sessions.size() - 1; i >= 0; --i) {
        const QString error = removeFilesForGood(m_sessions[i].id);
        if (!error.isEmpty()) {
            removal.error = error;
            ++removal.left;
            continue;
        }
        if (m_reload.running) m_reload.changes.push_back({Change::Kind::Remove, {}, {}, m_sessions[i].id});
        m_sessions.removeAt(i);
        m_files.removeAt(i);
        m_searchTexts.erase(m_searchTexts.begin() + i);
    }
    publish();
    return removal;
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
        part += QStringLiteral("Transcript:\n") + transcriptHead(s, kTranscriptPerSession) + u'\n';
        const qsizetype n = graphemeCount(part);
        // Every part starts and ends with a line feed, so a cut inside one is a cut of the whole.
        if (length + n > limit) return text + graphemePrefix(part, limit - length);
        text += part;
        length += n;
    }
    return text;
}

} // namespace pevrix
