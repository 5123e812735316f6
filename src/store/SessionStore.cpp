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
#include <QFileInfo>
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

// The name a save of an earlier version left for its unfinished write: "<name>.<random>", with a
// random part of up to seven digits and lower-case letters. Empty when `name` is not one.
QString legacyTemporaryTarget(const QString &name) {
    const qsizetype dot = name.lastIndexOf(u'.');
    if (dot < 0 || name.size() - dot - 1 < 1 || name.size() - dot - 1 > 7) return {};
    for (const QChar c : QStringView(name).mid(dot + 1))
        if (!(c >= u'0' && c <= u'9') && !(c >= u'a' && c <= u'z')) return {};
    return name.left(dot);
}

QString readProblem(const RegularFile::Content &content) {
    switch (content.problem) {
    case RegularFile::Problem::Unreadable:
        return QStringLiteral("cannot read it: ") + content.error;
    case RegularFile::Problem::Folder:
        return QStringLiteral("a folder");
    case RegularFile::Problem::NotRegular:
        return QStringLiteral("not a regular file");
    case RegularFile::Problem::TooLarge:
        return QStringLiteral("too large");
    case RegularFile::Problem::None:
        break;
    }
    return QStringLiteral("cannot read it");
}

} // namespace

struct SessionStore::Loaded {
    MeetingSession session;
    QString file;
    QByteArray searchText;
    bool whole = true; // false: recovered from a damaged file
};

struct SessionStore::Damaged {
    QString path;
    FileStamp stamp;
    QString problem;
    // What was taken from it, when the list shows it: written to the session's file in its place.
    std::optional<MeetingSession> recovered;
};

struct SessionStore::ReadResult {
    struct Listed {
        std::shared_ptr<const Loaded> loaded;
        QStringList files; // the one it was read from first, then others holding the same id
    };
    std::vector<Listed> sessions; // newest first, each id once
    std::vector<Damaged> damaged;
    FileCache cache;
};

SessionStore::SessionStore(const Paths &paths, QObject *parent)
    : QObject(parent)
    , m_dir(paths.appFolder() + QStringLiteral("/sessions")) {
    m_writer.setMaxThreadCount(1);
    // A folder that can't be made fails the first save into it, which the user is told.
    (void)makePrivateFolder(m_dir);
    recoverTemporaries();
    reload();
}

QString SessionStore::fileFor(const QUuid &id) const {
    return m_dir + u'/' + RecordJson::uuidText(id) + QStringLiteral(".json");
}

std::optional<QUuid> SessionStore::idOfFileName(const QString &name) {
    if (name.size() != 41 || !name.endsWith(QLatin1String(".json"))) return std::nullopt;
    return RecordJson::parseUuid(QStringView(name).left(36));
}

SessionStore::FileStamp SessionStore::stampOf(const QString &path) {
    struct stat st {};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0) return {};
    return {qint64(st.st_size), qint64(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec,
            quint64(st.st_ino)};
}

QStringList SessionStore::takeSetAside() {
    return std::exchange(m_setAside, {});
}

void SessionStore::recoverTemporaries() {
    const QStringList names = QDir(m_dir).entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name);
    bool changed = false;
    for (const QString &name : names) {
        QString target = AtomicFile::temporaryTarget(name);
        if (target.isEmpty()) target = legacyTemporaryTarget(name);
        const std::optional<QUuid> id = idOfFileName(target);
        if (!id) continue;
        const QString temp = m_dir + u'/' + name, file = m_dir + u'/' + target;
        const RegularFile::Content content = RegularFile::read(temp);
        const std::optional<MeetingSession> whole =
            content.bytes ? SessionJson::decode(*content.bytes) : std::nullopt;
        const FileStamp tempStamp = stampOf(temp), fileStamp = stampOf(file);
        const bool hasFile = fileStamp.size >= 0;
        const QByteArray from = QFile::encodeName(temp), to = QFile::encodeName(file);
        QString done;
        // A kill between the write and its rename leaves the newest record here, whole.
        if (whole && whole->id == *id && (!hasFile || tempStamp.modifiedNs >= fileStamp.modifiedNs)) {
            if (::rename(from.constData(), to.constData()) == 0) done = QStringLiteral("recovered as ");
        } else if (!hasFile && content.bytes && !content.bytes->isEmpty()) {
            // The only copy, cut short: read in the file's place, it is set aside with what it holds.
            if (::rename(from.constData(), to.constData()) == 0) done = QStringLiteral("read as ");
        } else if (::unlink(from.constData()) == 0) {
            done = QStringLiteral("removed, the last whole save being ");
        }
        if (done.isEmpty()) {
            Log::write(QStringLiteral("unfinished save left as it is: ") + temp + QStringLiteral(": ") +
                       QString::fromLocal8Bit(std::strerror(errno)));
            continue;
        }
        Log::write(QStringLiteral("unfinished save ") + temp + u' ' + done + file);
        changed = true;
    }
    if (!changed) return;
    m_writer.start([dir = m_dir] {
        const QString error = AtomicFile::syncFolder(dir);
        if (!error.isEmpty()) Log::write(QStringLiteral("sessions folder not synced: ") + error);
    });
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
    m_files = QList<QStringList>(sessions.size());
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
        QString problem;
        bool known = false;
    };
    std::vector<Entry> entries;
    entries.reserve(size_t(names.size()));
    std::vector<Entry *> unknown;
    for (const QString &name : names) {
        // Temporary files, files set aside and anything else in the folder are not sessions.
        if (!idOfFileName(name)) continue;
        // Stamped before the read: a file changed meanwhile has another stamp at the next read.
        Entry e{name, stampOf(dir + u'/' + name), nullptr, {}, false};
        const auto cached = cache.constFind(name);
        if (e.stamp.size >= 0 && cached != cache.cend() && cached->stamp == e.stamp) {
            e.loaded = cached->loaded;
            e.problem = cached->problem;
            e.known = true;
        }
        entries.push_back(std::move(e));
    }
    for (Entry &e : entries)
        if (!e.known) unknown.push_back(&e);
    // Reading and decoding are pure work on separate files: spread them over the pool.
    QtConcurrent::blockingMap(unknown, [dir](Entry *e) {
        const QString path = dir + u'/' + e->name;
        const RegularFile::Content content = RegularFile::read(path); // a pipe or device would block
        if (!content.bytes) {
            e->problem = readProblem(content);
            return;
        }
        std::optional<MeetingSession> session = SessionJson::decode(*content.bytes);
        bool whole = true;
        if (!session) {
            e->problem = SessionJson::problem(*content.bytes);
            session = SessionJson::recover(
                *content.bytes, *idOfFileName(e->name),
                QDateTime::fromSecsSinceEpoch(e->stamp.modifiedNs / 1000000000, Qt::UTC));
            whole = false;
        }
        if (!session) return;
        QByteArray text = searchText(*session);
        e->loaded = std::make_shared<const Loaded>(Loaded{std::move(*session), path, std::move(text), whole});
    });

    ReadResult result;
    result.cache.reserve(qsizetype(entries.size()));
    std::vector<std::shared_ptr<const Loaded>> loaded;
    for (const Entry &e : entries) {
        if (e.stamp.size >= 0) result.cache.insert(e.name, {e.stamp, e.loaded, e.problem});
        if (e.loaded) loaded.push_back(e.loaded);
    }
    std::stable_sort(loaded.begin(), loaded.end(), [](const auto &a, const auto &b) {
        return a->session.startedAt > b->session.startedAt;
    });
    // Each id once: a whole record before a recovered one, then the one in the id's own file, then
    // the newest. The others' files go with it, so a deletion or a save leaves none of them.
    const auto rank = [&dir](const Loaded &l) {
        const bool own = l.file == dir + u'/' + RecordJson::uuidText(l.session.id) + QStringLiteral(".json");
        return (l.whole ? 2 : 0) + (own ? 1 : 0);
    };
    QHash<QUuid, size_t> best;
    QHash<QUuid, QStringList> files;
    for (size_t i = 0; i < loaded.size(); ++i) {
        const QUuid id = loaded[i]->session.id;
        files[id] << loaded[i]->file;
        const auto it = best.constFind(id);
        if (it == best.cend() || rank(*loaded[i]) > rank(*loaded[*it])) best.insert(id, i);
    }
    for (size_t i = 0; i < loaded.size(); ++i) {
        const QUuid id = loaded[i]->session.id;
        if (best.value(id) != i) continue;
        QStringList own{loaded[i]->file};
        for (const QString &f : files.value(id))
            if (f != loaded[i]->file) own << f;
        result.sessions.push_back({loaded[i], own});
    }
    for (const Entry &e : entries) {
        if (e.problem.isEmpty()) continue;
        Damaged d{dir + u'/' + e.name, e.stamp, e.problem, std::nullopt};
        if (e.loaded && best.value(e.loaded->session.id) < loaded.size() &&
            loaded[best.value(e.loaded->session.id)] == e.loaded)
            d.recovered = e.loaded->session;
        result.damaged.push_back(std::move(d));
    }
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
        m_sessions.append(l.loaded->session);
        m_files.append(l.files);
        m_searchTexts.push_back(l.loaded->searchText);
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
    setAsideDamaged(result.damaged);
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

QString SessionStore::writeInTurn(WriteGate &gate, const QUuid &id, quint64 generation, const QString &path,
                                  const QByteArray &bytes, const WriteFile &writeFile) {
    const auto wanted = [&gate, id, generation] { return gate.deletions.value(id) == generation; };
    {
        QMutexLocker lock(&gate.lock);
        if (!wanted()) return {}; // deleted before its turn
    }
    if (!writeFile) {
        // The rename happens under the lock, only while the session is not deleted: a deletion
        // waits for no disk, and no file of a deleted session is ever put back, not even for a moment.
        AtomicFile::Staged staged = AtomicFile::stage(path, bytes, {.access = AtomicFile::Access::Private});
        const AtomicFile::Result result = staged.finish({&gate.lock, wanted});
        // In place: the save counts, but a power cut may still take it back.
        if (!result.warning.isEmpty()) Log::write(QStringLiteral("session saved, but ") + result.warning);
        if (!result.ok()) Log::write(QStringLiteral("session not saved: ") + result.error);
        return result.error;
    }
    const QString error = writeFile(path, bytes);
    if (!error.isEmpty()) {
        Log::write(QStringLiteral("session not saved: ") + error);
        return error;
    }
    {
        QMutexLocker lock(&gate.lock);
        if (wanted()) return {};
        // Deleted while the replaced writer wrote: what it put in place goes.
        ::unlink(QFile::encodeName(path).constData());
    }
    if (const QString synced = AtomicFile::syncFolder(QFileInfo(path).absolutePath()); !synced.isEmpty())
        Log::write(QStringLiteral("deletion not synced: ") + synced);
    return {};
}

std::function<QString()> SessionStore::writeJob(const MeetingSession &session) const {
    const QUuid id = session.id;
    quint64 generation = 0;
    {
        QMutexLocker lock(&m_gate->lock);
        generation = m_gate->deletions.value(id);
    }
    // The copy shares the lists with the caller's record: the GUI thread pays for no line here.
    return [gate = m_gate, generation, path = fileFor(id), session, writeFile = writeFile] {
        const QByteArray bytes = QJsonDocument(session.toJson()).toJson(QJsonDocument::Indented);
        return writeInTurn(*gate, session.id, generation, path, bytes, writeFile);
    };
}

QFuture<QString> SessionStore::enqueue(const MeetingSession &session) {
    return QtConcurrent::run(&m_writer, writeJob(session));
}

void SessionStore::setAsideDamaged(const std::vector<Damaged> &damaged) {
    struct Job {
        Damaged damaged;
        QString file;         // where the recovered session is written
        quint64 generation{}; // of the session's deletions when the job was asked for
    };
    std::vector<Job> jobs;
    for (const Damaged &d : damaged) {
        // Told once per file as it stands: a file that could not be moved is not told again.
        const auto seen = m_damagedSeen.constFind(d.path);
        if (seen != m_damagedSeen.cend() && *seen == d.stamp) continue;
        m_damagedSeen.insert(d.path, d.stamp);
        Job job{d, {}, 0};
        if (d.recovered) {
            job.file = fileFor(d.recovered->id);
            QMutexLocker lock(&m_gate->lock);
            job.generation = m_gate->deletions.value(d.recovered->id);
        }
        jobs.push_back(std::move(job));
    }
    if (jobs.empty()) return;
    struct Outcome {
        QString from, now; // the damaged file, and where it is now
        std::optional<QUuid> id;
        QString written; // the recovered session's file, when written
    };
    using Outcomes = std::vector<Outcome>;
    auto *watcher = new QFutureWatcher<Outcomes>(this);
    connect(watcher, &QFutureWatcherBase::finished, this, [this, watcher] {
        watcher->deleteLater();
        if (watcher->future().resultCount() == 0) return;
        const Outcomes outcomes = watcher->result();
        for (const Outcome &o : outcomes) {
            m_setAside << o.now;
            if (!o.id) continue;
            // The entry lives in the file written for it now, or in memory until its next save.
            for (qsizetype i = 0; i < m_sessions.size(); ++i) {
                if (m_sessions[i].id != *o.id) continue;
                m_files[i].removeAll(o.from);
                if (!o.written.isEmpty() && !m_files[i].contains(o.written)) m_files[i].prepend(o.written);
            }
        }
        if (!outcomes.empty()) emit setAsideFound();
    });
    // On the writer's thread, in turn: no write of this run lands on a file while it is moved.
    watcher->setFuture(QtConcurrent::run(&m_writer, [gate = m_gate, jobs, writeFile = writeFile] {
        Outcomes outcomes;
        for (const Job &job : jobs) {
            const Damaged &d = job.damaged;
            // Changed since it was read (written again, or removed): the next read judges it.
            if (stampOf(d.path) != d.stamp) continue;
            QString error;
            const QString now = AtomicFile::setAside(d.path, &error);
            if (now.isEmpty() && error.isEmpty()) continue; // gone meanwhile
            if (now.isEmpty()) {
                Log::write(QStringLiteral("session file unreadable (") + d.problem +
                           QStringLiteral("), kept as it is: ") + d.path + QStringLiteral(": ") + error);
                outcomes.push_back({d.path, d.path, std::nullopt, {}});
                continue;
            }
            Log::write(QStringLiteral("session file unreadable (") + d.problem +
                       QStringLiteral("), set aside: ") + d.path + QStringLiteral(" -> ") + now);
            Outcome outcome{d.path, now, std::nullopt, {}};
            if (d.recovered) {
                outcome.id = d.recovered->id;
                const QByteArray bytes = QJsonDocument(d.recovered->toJson()).toJson(QJsonDocument::Indented);
                if (writeInTurn(*gate, d.recovered->id, job.generation, job.file, bytes, writeFile)
                        .isEmpty()) {
                    outcome.written = job.file;
                    Log::write(QStringLiteral("%1 lines and %2 exchanges of it recovered into %3")
                                   .arg(d.recovered->lines.size())
                                   .arg(d.recovered->chat.size())
                                   .arg(job.file));
                }
            }
            outcomes.push_back(std::move(outcome));
        }
        return outcomes;
    }));
}

QFuture<void> SessionStore::checkpoint(const MeetingSession &session, QObject *context,
                                       std::function<void(bool written)> done) {
    // The answer travels as a queued call through the store, which outlives its writer's tasks,
    // not as the future's result: a future's result can be gone by the time a continuation or a
    // copy of another type reads it.
    return QtConcurrent::run(
        &m_writer, [self = this, job = writeJob(session), context = QPointer<QObject>(context), done] {
            const bool written = job().isEmpty();
            if (!done) return;
            QMetaObject::invokeMethod(
                self,
                [context, done, written] {
                    if (context) done(written);
                },
                Qt::QueuedConnection);
        });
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
        if (m_sessions[i].id != id) continue;
        // The files it was read from would bring the earlier version back at the next load.
        for (const QString &file : std::as_const(m_files[i]))
            if (file != path) QFile::remove(file);
        m_files[i] = QStringList{path};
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
        if (!written.isEmpty()) {
            for (const QString &file : std::as_const(m_files[i]))
                if (file != written) QFile::remove(file);
            m_files[i] = QStringList{written};
        }
        m_sessions[i] = session;
        m_searchTexts[size_t(i)] = searchText(session);
    } else {
        m_sessions.prepend(session);
        m_files.prepend(written.isEmpty() ? QStringList() : QStringList{written});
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
        if (m_sessions[i].id == id)
            for (const QString &file : m_files[i])
                if (!files.contains(file)) files << file;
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
    // Under the lock a write checks whether its session was deleted: one asked for before now
    // writes nothing, and the one running removes what it wrote. Neither is waited for here.
    QMutexLocker lock(&m_gate->lock);
    const QString error = removeFiles(id);
    if (error.isEmpty()) ++m_gate->deletions[id];
    return error;
}

void SessionStore::syncFolderLater() {
    // A deletion survives a power cut like a write does; the GUI thread does not wait for the disk.
    m_writer.start([dir = m_dir] {
        const QString error = AtomicFile::syncFolder(dir);
        if (!error.isEmpty()) Log::write(QStringLiteral("deletion not synced: ") + error);
    });
}

SessionStore::Removal SessionStore::deleteSession(const QUuid &id) {
    if (const QString error = removeFilesForGood(id); !error.isEmpty()) return {error, 1};
    syncFolderLater();
    applyRemove(id);
    if (m_reload.running) m_reload.changes.push_back({Change::Kind::Remove, {}, {}, id});
    publish();
    return {};
}

void SessionStore::applyRemove(const QUuid &id) {
    for (qsizetype i = m_sessions.size() - 1; i >= 0; --i) {
        if (m_sessions[i].id != id) continue;
        for (const QString &file : std::as_const(m_files[i]))
            QFile::remove(file);
        m_sessions.removeAt(i);
        m_files.removeAt(i);
        m_searchTexts.erase(m_searchTexts.begin() + i);
    }
}

SessionStore::Removal SessionStore::deleteAll() {
    Removal removal;
    bool removed = false;
    for (qsizetype i = m_sessions.size() - 1; i >= 0; --i) {
        const QString error = removeFilesForGood(m_sessions[i].id);
        if (!error.isEmpty()) {
            removal.error = error;
            ++removal.left;
            continue;
        }
        removed = true;
        if (m_reload.running) m_reload.changes.push_back({Change::Kind::Remove, {}, {}, m_sessions[i].id});
        m_sessions.removeAt(i);
        m_files.removeAt(i);
        m_searchTexts.erase(m_searchTexts.begin() + i);
    }
    if (removed) syncFolderLater();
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
