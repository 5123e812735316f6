#include "SessionWriter.h"

#include "Log.h"
#include "RecordJson.h"
#include "platform/AtomicFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QMultiHash>
#include <QRegularExpression>
#include <QtConcurrent/QtConcurrentRun>
#include <cerrno>
#include <cstring>
#include <unistd.h>

namespace pevrix {

namespace {

// Empty when the file is gone, also when it was gone before; else why it stays.
[[nodiscard]] QString removeFile(const QString &path) {
    if (::unlink(QFile::encodeName(path).constData()) == 0 || errno == ENOENT) return {};
    return QString::fromLocal8Bit(std::strerror(errno));
}

QByteArray encode(const MeetingSession &session) {
    return QJsonDocument(session.toJson()).toJson(QJsonDocument::Indented);
}

} // namespace

SessionWriter::SessionWriter(QString dir)
    : m_dir(std::move(dir)) {
    m_pool.setMaxThreadCount(1);
}

SessionWriter::~SessionWriter() {
    m_pool.waitForDone();
}

QString SessionWriter::fileFor(const QUuid &id) const {
    return m_dir + u'/' + RecordJson::uuidText(id) + QStringLiteral(".json");
}

bool SessionWriter::isSetAsideOf(const QString &name, const QString &fileName) {
    // AtomicFile::setAside's names: "<name>.bad-<yyyyMMdd'T'HHmmss'Z'>", then "-2", "-3", …
    static const QRegularExpression stamp(QStringLiteral("^\\.bad-\\d{8}T\\d{6}Z(-\\d+)?$"));
    return name.startsWith(fileName) && stamp.match(QStringView(name).mid(fileName.size())).hasMatch();
}

bool SessionWriter::isTemporaryOf(const QString &name, const QString &fileName) {
    return AtomicFile::temporaryTarget(name) == fileName;
}

quint64 SessionWriter::generation(const QUuid &id) const {
    QMutexLocker lock(&m_gate->lock);
    return m_gate->deletions.value(id);
}

QString SessionWriter::writeInTurn(Gate &gate, const QUuid &id, quint64 generation, const QString &path,
                                   const QByteArray &bytes, const Seams &seams,
                                   std::function<QString()> beforeRename) {
    const auto wanted = [&gate, id, generation] { return gate.deletions.value(id) == generation; };
    if (!seams.writeFile) {
        // The temporary file is made and renamed under the lock, only while the session is not
        // deleted: a deletion waits for no disk, and finds every temporary of its session it must
        // remove, so no file of a deleted session is ever put back, not even after a crash.
        const AtomicFile::Staged::Gate staging{&gate.lock, wanted, {}};
        AtomicFile::Staged staged =
            AtomicFile::stage(path, bytes, {.access = AtomicFile::Access::Private}, staging);
        if (staged.result().dropped) return {};
        if (staged.result().ok() && seams.beforeRename) seams.beforeRename(path);
        const AtomicFile::Result result = staged.finish({&gate.lock, wanted, std::move(beforeRename)});
        // In place: the save counts, but a power cut may still take it back.
        if (!result.warning.isEmpty()) Log::write(QStringLiteral("session saved, but ") + result.warning);
        if (!result.ok()) Log::write(QStringLiteral("session not saved: ") + result.error);
        return result.error;
    }
    {
        QMutexLocker lock(&gate.lock);
        if (!wanted()) return {}; // deleted before its turn
        if (beforeRename) {
            if (const QString why = beforeRename(); !why.isEmpty()) return why;
        }
    }
    const QString error = seams.writeFile(path, bytes);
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

std::function<QString()> SessionWriter::writeJob(const MeetingSession &session, const Seams &seams) const {
    // The copy shares the lists with the caller's record: the GUI thread pays for no line here.
    return [gate = m_gate, generation = generation(session.id), path = fileFor(session.id), session, seams] {
        return writeInTurn(*gate, session.id, generation, path, encode(session), seams);
    };
}

QFuture<QString> SessionWriter::write(const MeetingSession &session, const Seams &seams) {
    return QtConcurrent::run(&m_pool, writeJob(session, seams));
}

QFuture<std::vector<SessionWriter::Settled>> SessionWriter::settle(const std::vector<Damaged> &damaged,
                                                                   const Seams &seams,
                                                                   std::function<void(const QString &)> log) {
    struct Job {
        Damaged damaged;
        QString file;
        quint64 generation = 0;
    };
    std::vector<Job> jobs;
    for (const Damaged &d : damaged)
        jobs.push_back({d, d.recovered ? fileFor(d.recovered->id) : QString(),
                        d.recovered ? generation(d.recovered->id) : 0});
    // In turn: no write of this run lands on a file while it is moved.
    return QtConcurrent::run(&m_pool, [gate = m_gate, jobs, seams, log] {
        std::vector<Settled> settled;
        for (const Job &job : jobs) {
            const Damaged &d = job.damaged;
            Settled s{d.path, d.path, false, {}, {}, false};
            if (d.unchanged && !d.unchanged()) {
                s.skippedByRead = true;
                settled.push_back(s);
                continue;
            }
            const auto moveAside = [&s, &d]() -> QString {
                QString error;
                const QString now = AtomicFile::setAside(d.path, &error);
                if (now.isEmpty() && error.isEmpty()) return {}; // gone meanwhile
                if (now.isEmpty()) return error;
                s.now = now;
                s.moved = true;
                return {};
            };
            if (!d.recovered) {
                s.error = moveAside();
                settled.push_back(s);
                continue;
            }
            // The damaged file stays where it is until the copy of what it holds is about to land.
            const QString error = writeInTurn(*gate, d.recovered->id, job.generation, job.file,
                                              encode(*d.recovered), seams, moveAside);
            if (error.isEmpty() && s.moved) {
                s.written = job.file;
                QString skipped;
                if (d.skippedLines || d.skippedTurns)
                    skipped = QStringLiteral(", %1 lines and %2 exchanges that could not be read left out")
                                  .arg(d.skippedLines)
                                  .arg(d.skippedTurns);
                log(QStringLiteral("%1 lines and %2 exchanges of %3 recovered into %4%5")
                        .arg(d.recovered->lines.size())
                        .arg(d.recovered->chat.size())
                        .arg(d.path, job.file, skipped));
            } else if (!error.isEmpty()) {
                s.error = error;
                log(QStringLiteral("what could be read of %1 not written, the file stays as it is: %2")
                        .arg(d.path, error));
            }
            settled.push_back(s);
        }
        return settled;
    });
}

QStringList SessionWriter::remove(const QList<Target> &targets) {
    QStringList errors;
    errors.reserve(targets.size());
    bool removed = false;
    {
        // Under the lock a write checks whether its session was deleted and makes its temporary:
        // one asked for before now writes nothing, and the one running drops its rename. Neither is
        // waited for here.
        QMutexLocker lock(&m_gate->lock);
        // The folder's unfinished temporaries and set-aside copies, by the file name they stand for.
        QMultiHash<QString, QString> beside;
        for (const QString &name : QDir(m_dir).entryList(QDir::Files | QDir::Hidden | QDir::System)) {
            if (const QString target = AtomicFile::temporaryTarget(name); !target.isEmpty())
                beside.insert(target, name);
            else if (const qsizetype bad = name.indexOf(QLatin1String(".bad-")); bad > 0)
                beside.insert(name.left(bad), name);
        }
        for (const Target &t : targets) {
            const QString own = fileFor(t.id), ownName = QFileInfo(own).fileName();
            QStringList files{own};
            for (const QString &f : t.files)
                if (!files.contains(f)) files << f;
            const auto [first, last] = beside.equal_range(ownName);
            for (auto it = first; it != last; ++it)
                if (isTemporaryOf(*it, ownName) || isSetAsideOf(*it, ownName)) files << m_dir + u'/' + *it;
            QString error;
            for (const QString &file : std::as_const(files)) {
                error = removeFile(file);
                if (!error.isEmpty()) {
                    Log::write(QStringLiteral("session not deleted: ") + file + QStringLiteral(": ") + error);
                    break;
                }
            }
            if (error.isEmpty()) {
                ++m_gate->deletions[t.id];
                removed = true;
            }
            errors << error;
        }
    }
    // A deletion survives a power cut like a write does; the GUI thread does not wait for the disk.
    if (removed)
        (void)run([dir = m_dir] {
            const QString error = AtomicFile::syncFolder(dir);
            if (!error.isEmpty()) Log::write(QStringLiteral("deletion not synced: ") + error);
        });
    return errors;
}

void SessionWriter::removeLater(const QStringList &files) {
    if (files.isEmpty()) return;
    (void)run([files] {
        for (const QString &file : files)
            if (const QString error = removeFile(file); !error.isEmpty())
                Log::write(QStringLiteral("earlier copy of a session not removed: ") + file +
                           QStringLiteral(": ") + error);
    });
}

QFuture<void> SessionWriter::run(std::function<void()> job) {
    return QtConcurrent::run(&m_pool, std::move(job));
}

void SessionWriter::waitForDone() {
    // Waiting on the pool rather than on a future: a future waited for may be run here, out of turn.
    m_pool.waitForDone();
}

} // namespace pevrix
