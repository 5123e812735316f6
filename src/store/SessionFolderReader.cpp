#include "SessionFolderReader.h"

#include "Log.h"
#include "RecordJson.h"
#include "SessionJson.h"
#include "platform/AtomicFile.h"
#include "platform/RegularFile.h"

#include <QDir>
#include <QFile>
#include <QSet>
#include <QtConcurrent/QtConcurrentMap>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <sys/stat.h>

namespace pevrix::SessionFolderReader {

namespace {

// The name an earlier version's save left for its unfinished write: "<name>.<random>", with a
// random part of up to seven digits and lower-case letters. Empty when `name` is not one. Users'
// copies can have such names too (".bak", ".old", ".1"), so nothing of the name proves it ours.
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

std::optional<MeetingSession> decodeFile(const QString &path) {
    const RegularFile::Content content = RegularFile::read(path);
    return content.bytes ? SessionJson::decode(*content.bytes) : std::nullopt;
}

} // namespace

FileStamp stampOf(const QString &path) {
    struct stat st {};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0) return {};
    return {qint64(st.st_size), qint64(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec,
            quint64(st.st_ino)};
}

std::optional<QUuid> idOfFileName(const QString &name) {
    if (name.size() != 41 || !name.endsWith(QLatin1String(".json"))) return std::nullopt;
    return RecordJson::parseUuid(QStringView(name).left(36));
}

bool holdsAllOf(const MeetingSession &newer, const MeetingSession &older) {
    if (newer.chat.size() < older.chat.size() || newer.lines.size() < older.lines.size()) return false;
    for (qsizetype i = 0; i < older.chat.size(); ++i)
        if (!(newer.chat[i] == older.chat[i])) return false;
    QSet<QUuid> lines;
    lines.reserve(newer.lines.size());
    for (const TranscriptLine &l : newer.lines)
        lines.insert(l.id);
    for (const TranscriptLine &l : older.lines)
        if (!lines.contains(l.id)) return false;
    return older.summary.isEmpty() || !newer.summary.isEmpty();
}

bool settleTemporaries(const QString &dir) {
    const QStringList names = QDir(dir).entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name);
    bool changed = false;
    for (const QString &name : names) {
        QString target = AtomicFile::temporaryTarget(name);
        const bool ours = !target.isEmpty();
        if (!ours) target = legacyTemporaryTarget(name);
        const std::optional<QUuid> id = idOfFileName(target);
        if (!id) continue;
        const QString temp = dir + u'/' + name, file = dir + u'/' + target;
        const RegularFile::Content content = RegularFile::read(temp);
        std::optional<MeetingSession> whole =
            content.bytes ? SessionJson::decode(*content.bytes) : std::nullopt;
        if (whole && whole->id != *id) whole.reset();
        const bool hasFile = stampOf(file).size >= 0;
        const std::optional<MeetingSession> current = hasFile ? decodeFile(file) : std::nullopt;
        const QByteArray from = QFile::encodeName(temp), to = QFile::encodeName(file);
        QString done;
        if (!ours) {
            // Not provably ours: put in place only what holds more than the file, never removed.
            if (!whole || !current || !holdsAllOf(*whole, *current) || holdsAllOf(*current, *whole)) {
                Log::write(QStringLiteral("a copy beside a session file left as it is: ") + temp);
                continue;
            }
            if (::rename(from.constData(), to.constData()) == 0) done = QStringLiteral("recovered as ");
        } else if (whole && (!current || holdsAllOf(*whole, *current))) {
            // A kill between the write and its rename leaves the newest record here, whole. The
            // content decides, not the file dates: a clock set back must not lose a line.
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
    return changed;
}

Result read(const QString &dir, const FileCache &cache,
            const std::function<QByteArray(const MeetingSession &)> &searchText) {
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
    QtConcurrent::blockingMap(unknown, [dir, &searchText](Entry *e) {
        const QString path = dir + u'/' + e->name;
        const RegularFile::Content content = RegularFile::read(path); // a pipe or device would block
        if (!content.bytes) {
            e->problem = readProblem(content);
            return;
        }
        if (std::optional<MeetingSession> session = SessionJson::decode(*content.bytes)) {
            QByteArray text = searchText(*session);
            e->loaded = std::make_shared<const Loaded>(Loaded{std::move(*session), path, std::move(text)});
            return;
        }
        e->problem = SessionJson::problem(*content.bytes);
        std::optional<SessionJson::Recovered> got =
            SessionJson::recover(*content.bytes, *idOfFileName(e->name),
                                 QDateTime::fromSecsSinceEpoch(e->stamp.modifiedNs / 1000000000, Qt::UTC));
        if (!got) return;
        QByteArray text = searchText(got->session);
        e->loaded = std::make_shared<const Loaded>(Loaded{std::move(got->session), path, std::move(text),
                                                          false, got->skippedLines, got->skippedTurns});
    });

    Result result;
    result.cache.reserve(qsizetype(entries.size()));
    std::vector<std::shared_ptr<const Loaded>> loaded;
    for (const Entry &e : entries) {
        if (e.stamp.size >= 0) result.cache.insert(e.name, {e.stamp, e.loaded, e.problem});
        if (e.loaded) loaded.push_back(e.loaded);
    }
    std::stable_sort(loaded.begin(), loaded.end(), [](const auto &a, const auto &b) {
        return a->session.startedAt > b->session.startedAt;
    });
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
        Damaged d{dir + u'/' + e.name, e.stamp, e.problem, nullptr};
        if (e.loaded && best.value(e.loaded->session.id) < loaded.size() &&
            loaded[best.value(e.loaded->session.id)] == e.loaded)
            d.recovered = e.loaded;
        result.damaged.push_back(std::move(d));
    }
    return result;
}

} // namespace pevrix::SessionFolderReader
