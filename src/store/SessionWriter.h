#pragma once

#include "MeetingSession.h"

#include <QByteArray>
#include <QFuture>
#include <QHash>
#include <QMutex>
#include <QString>
#include <QStringList>
#include <QThreadPool>
#include <QUuid>
#include <functional>
#include <memory>
#include <optional>

namespace pevrix {

// Every write, rename and removal in the sessions folder, one at a time in the order asked, on its
// own thread. A deletion counts up its session's number under the gate: a write asked for before it
// writes nothing, the one running drops its rename, and the session's unfinished temporaries go
// with its files, so nothing of a deleted session is put back, not even after a crash.
class SessionWriter {
public:
    using WriteFile = std::function<QString(const QString &path, const QByteArray &bytes)>;
    // What tests put in the writer's way; copied into each job when it is asked for.
    struct Seams {
        // Replaces the durable write; the error text, empty when written.
        WriteFile writeFile;
        // Runs on the writer's thread once a write's bytes are staged, before its gated rename.
        std::function<void(const QString &path)> beforeRename;
    };

    explicit SessionWriter(QString dir);
    // Waits for the jobs asked for.
    ~SessionWriter();

    QString fileFor(const QUuid &id) const;

    // The session's write as it is now, in its turn. The error text; empty when written, and when
    // the session was deleted before its rename (nothing written then).
    QFuture<QString> write(const MeetingSession &session, const Seams &seams);
    // The same write as a job to run in turn (run), for callers that answer by themselves.
    std::function<QString()> writeJob(const MeetingSession &session, const Seams &seams) const;

    // A file a read could not decode. With what could be taken from it, that copy is written to the
    // session's file and the damaged file goes aside just before the copy takes its place: a copy
    // the disk refuses leaves the damaged file where it was. Without, the damaged file goes aside.
    struct Damaged {
        QString path;
        QString problem;
        std::optional<MeetingSession> recovered;
        int skippedLines = 0, skippedTurns = 0;
        std::function<bool()> unchanged; // whether the file is still as it was read
    };
    struct Settled {
        QString from, now;          // the damaged file, and where it is now (`from` when it stays)
        bool moved = false;         // set aside
        QString written;            // the recovered copy's file, when it landed
        QString error;              // why it stays, when it does
        bool skippedByRead = false; // changed or gone since it was read: the next read judges it
    };
    QFuture<std::vector<Settled>> settle(const std::vector<Damaged> &damaged, const Seams &seams,
                                         std::function<void(const QString &line)> log);

    // Removes, now and under the gate, the files each session is known by, its unfinished
    // temporaries and its set-aside copies, and counts up its deletion. Per target: empty, or why a
    // file stays (that session is then not counted as deleted). The folder is synced later, in turn.
    struct Target {
        QUuid id;
        QStringList files;
    };
    [[nodiscard]] QStringList remove(const QList<Target> &targets);
    // Removes files that no longer hold a session's newest record, in turn.
    void removeLater(const QStringList &files);
    // Runs a job in turn among the writes.
    QFuture<void> run(std::function<void()> job);
    // Returns once every job asked for has run.
    void waitForDone();

    // The name "<UUID>.json.bad-<time>" a damaged file of the id was set aside under, and whether
    // `name` is one of the id's unfinished temporaries.
    static bool isSetAsideOf(const QString &name, const QString &fileName);
    static bool isTemporaryOf(const QString &name, const QString &fileName);

private:
    struct Gate {
        QMutex lock;
        QHash<QUuid, quint64> deletions;
    };
    [[nodiscard]] static QString writeInTurn(Gate &gate, const QUuid &id, quint64 generation,
                                             const QString &path, const QByteArray &bytes, const Seams &seams,
                                             std::function<QString()> beforeRename = {});
    quint64 generation(const QUuid &id) const;

    const QString m_dir;
    std::shared_ptr<Gate> m_gate = std::make_shared<Gate>();
    QThreadPool m_pool; // last: it goes first, once its jobs are done
};

} // namespace pevrix
