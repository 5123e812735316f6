#include "SessionStore.h"

#include "Graphemes.h"
#include "Log.h"
#include "platform/AtomicFile.h"
#include "platform/Paths.h"

#include <QFutureWatcher>
#include <QLocale>
#include <QPointer>
#include <QtConcurrent/QtConcurrentRun>
#include <algorithm>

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

SessionStore::SessionStore(const Paths &paths, QObject *parent)
    : QObject(parent)
    , m_dir(paths.appFolder() + QStringLiteral("/sessions"))
    , m_setAside(
          QStringLiteral("session file"), [](const QString &line) { Log::write(line); },
          [this] { emit setAsideFound(); })
    , m_writer(std::make_unique<SessionWriter>(m_dir)) {
    // A folder that can't be made fails the first save into it, which the user is told.
    (void)makePrivateFolder(m_dir);
    if (SessionFolderReader::settleTemporaries(m_dir))
        (void)m_writer->run([dir = m_dir] {
            const QString error = AtomicFile::syncFolder(dir);
            if (!error.isEmpty()) Log::write(QStringLiteral("sessions folder not synced: ") + error);
        });
    reload();
}

SessionStore::~SessionStore() = default;

QString SessionStore::fileFor(const QUuid &id) const {
    return m_writer->fileFor(id);
}

QStringList SessionStore::takeSetAside() {
    return m_setAside.take();
}

bool SessionStore::saveRefused(const QUuid &id) const {
    const qsizetype i = m_record.indexOf(id);
    return i >= 0 && m_record.state(i).refused;
}

void SessionStore::publish() {
    ++m_revision;
    emit sessionsChanged();
    emit changed();
}

void SessionStore::setSessions(const QList<MeetingSession> &sessions) {
    // The list set here wins over a read still running.
    ++m_reload.generation;
    m_record.replaceAll(sessions);
    publish();
}

void SessionStore::apply(SessionFolderReader::Result &&result, quint64 since) {
    emit aboutToReload();
    m_record.merge(result, since);
    m_cache = std::move(result.cache);
    publish();
    emit reloaded();
    settleDamaged(result.damaged);
}

void SessionStore::reload() {
    // Every file is decoded again: a reload on request trusts nothing it read before.
    SessionFolderReader::Result result = SessionFolderReader::read(m_dir, {}, &SessionRecord::searchText);
    ++m_reload.generation; // a background read still running would bring back an older state
    apply(std::move(result), m_record.count());
}

void SessionStore::reloadInBackground() {
    if (m_reload.running) {
        m_reload.again = true;
        return;
    }
    m_reload.running = true;
    const quint64 generation = m_reload.generation, since = m_record.count();
    using Read = std::shared_ptr<SessionFolderReader::Result>;
    auto *watcher = new QFutureWatcher<Read>(this);
    connect(watcher, &QFutureWatcherBase::finished, this, [this, watcher, generation, since] {
        watcher->deleteLater();
        m_reload.running = false;
        const QFuture<Read> future = watcher->future();
        if (generation == m_reload.generation && future.resultCount() > 0 && future.result())
            apply(std::move(*future.result()), since);
        if (std::exchange(m_reload.again, false)) reloadInBackground();
    });
    watcher->setFuture(QtConcurrent::run([dir = m_dir, cache = m_cache] {
        return std::make_shared<SessionFolderReader::Result>(
            SessionFolderReader::read(dir, cache, &SessionRecord::searchText));
    }));
}

std::optional<MeetingSession> SessionStore::session(const QUuid &id) const {
    const qsizetype i = m_record.indexOf(id);
    if (i < 0) return std::nullopt;
    return m_record.sessions()[i];
}

void SessionStore::settleDamaged(const std::vector<SessionFolderReader::Damaged> &damaged) {
    // A file whose copy the disk refused, or that could not be moved, is tried again at each read;
    // told once per file as it stands.
    std::vector<SessionWriter::Damaged> jobs;
    std::vector<bool> toldBefore;
    for (const SessionFolderReader::Damaged &d : damaged) {
        const auto told = m_damagedTold.constFind(d.path);
        toldBefore.push_back(told != m_damagedTold.cend() && *told == d.stamp);
        SessionWriter::Damaged job{d.path,
                                   d.problem,
                                   std::nullopt,
                                   0,
                                   0,
                                   [path = d.path, stamp = d.stamp] {
                                       return SessionFolderReader::stampOf(path) == stamp; }};
        if (d.recovered) {
            job.recovered = d.recovered->session;
            job.skippedLines = d.recovered->skippedLines;
            job.skippedTurns = d.recovered->skippedTurns;
        }
        jobs.push_back(std::move(job));
    }
    if (jobs.empty()) return;
    using Settled = std::vector<SessionWriter::Settled>;
    auto *watcher = new QFutureWatcher<Settled>(this);
    connect(watcher, &QFutureWatcherBase::finished, this, [this, watcher, damaged, toldBefore] {
        watcher->deleteLater();
        if (watcher->future().resultCount() == 0) return;
        const Settled settled = watcher->result();
        for (size_t n = 0; n < settled.size() && n < damaged.size(); ++n) {
            const SessionWriter::Settled &s = settled[n];
            const SessionFolderReader::Damaged &d = damaged[n];
            if (s.skippedByRead) continue;
            if (s.moved) {
                m_damagedTold.remove(d.path);
                m_setAside.moved(s.from, s.now, d.problem);
            } else if (!s.error.isEmpty() && !toldBefore[n]) {
                m_damagedTold.insert(d.path, d.stamp);
                Log::write(QStringLiteral("session file unreadable (") + d.problem +
                           QStringLiteral("), kept as it is: ") + d.path + QStringLiteral(": ") + s.error);
                m_setAside.stayed(d.path);
            }
            if (!d.recovered) continue;
            // The entry lives in the file written for it now; else in memory until that copy lands.
            const qsizetype i = m_record.indexOf(d.recovered->session.id);
            if (i < 0) continue;
            SessionRecord::State &state = m_record.state(i);
            if (s.moved) state.files.removeAll(s.from);
            if (!s.written.isEmpty()) {
                state.unwritten = false;
                if (!state.files.contains(s.written)) state.files.prepend(s.written);
                m_record.touch(i);
            }
        }
        m_setAside.tellNew();
    });
    watcher->setFuture(m_writer->settle(jobs, seams(), [](const QString &line) { Log::write(line); }));
}

SessionWriter::Seams SessionStore::seams() const {
    return {writeFile, beforeRename};
}

QFuture<void> SessionStore::checkpoint(const MeetingSession &session, QObject *context,
                                       std::function<void(bool written)> done) {
    // The answer travels as a queued call through the store, which outlives its writer's tasks,
    // not as the future's result: a future's result can be gone by the time a continuation or a
    // copy of another type reads it.
    return m_writer->run([self = this, job = m_writer->writeJob(session, seams()),
                          context = QPointer<QObject>(context), done] {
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
    m_writer->waitForDone();
}

void SessionStore::landed(const QUuid &id, bool written) {
    const qsizetype i = m_record.indexOf(id);
    if (i < 0) return; // deleted meanwhile
    SessionRecord::State &state = m_record.state(i);
    state.saving = std::max(0, state.saving - 1);
    // Answers come in the order the saves were asked: the last one says how the entry stands.
    state.refused = !written;
    if (written) {
        // The files it was read from under other names would bring an earlier version back.
        const QString own = fileFor(id);
        QStringList others = state.files;
        others.removeAll(own);
        state.files = QStringList{own};
        m_writer->removeLater(others);
    }
    m_record.touch(i);
}

bool SessionStore::save(const MeetingSession &session) {
    const qsizetype i = m_record.put(session);
    ++m_record.state(i).saving;
    const QFuture<QString> write = m_writer->write(session, seams());
    waitForWrites();
    const bool written = write.result().isEmpty();
    landed(session.id, written);
    waitForWrites(); // the earlier copies it replaced are gone too
    publish();
    return written;
}

void SessionStore::saveInBackground(const MeetingSession &session, QObject *context,
                                    std::function<void(bool)> done) {
    // The list holds it now, as the program does, until its file landed or it is deleted.
    const qsizetype i = m_record.put(session);
    ++m_record.state(i).saving;
    publish();
    ++m_pendingSaves;
    auto *watcher = new QFutureWatcher<QString>(this);
    connect(watcher, &QFutureWatcherBase::finished, this,
            [this, watcher, id = session.id, context = QPointer<QObject>(context), done] {
                watcher->deleteLater();
                --m_pendingSaves;
                const bool written = watcher->future().resultCount() > 0 && watcher->result().isEmpty();
                const bool wasRefused = saveRefused(id);
                landed(id, written);
                // Observers see a refused save, and the end of one.
                if (wasRefused != saveRefused(id)) publish();
                if (context && done) done(written);
            });
    watcher->setFuture(m_writer->write(session, seams()));
}

SessionStore::Removal SessionStore::deleteSession(const QUuid &id) {
    const qsizetype i = m_record.indexOf(id);
    const QStringList errors = m_writer->remove({{id, i >= 0 ? m_record.state(i).files : QStringList()}});
    if (!errors.value(0).isEmpty()) return {errors.value(0), 1};
    m_record.remove(id);
    publish();
    return {};
}

SessionStore::Removal SessionStore::deleteAll() {
    QList<SessionWriter::Target> targets;
    const QList<MeetingSession> listed = m_record.sessions();
    for (qsizetype i = 0; i < listed.size(); ++i)
        targets.append({listed[i].id, m_record.state(i).files});
    const QStringList errors = m_writer->remove(targets);
    Removal removal;
    for (qsizetype i = 0; i < targets.size(); ++i) {
        if (!errors.value(i).isEmpty()) {
            removal.error = errors.value(i);
            ++removal.left;
            continue;
        }
        m_record.remove(targets[i].id);
    }
    publish();
    return removal;
}

QList<MeetingSession> SessionStore::search(const QString &query) const {
    return m_record.search(query);
}

QString SessionStore::knowledgeBlock(qsizetype limit) const {
    QString text;
    qsizetype length = 0;
    const QLocale locale = QLocale::system();
    for (const MeetingSession &s : sessions()) {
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
