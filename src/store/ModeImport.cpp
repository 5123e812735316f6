/*
 * Loads files on a worker pool and adds them to a custom mode once an import has read them all.
 * start() runs the loading on m_workers; the watcher's finished handler, on this object's thread,
 * then updates the store and reports the names that failed. Each import keeps the cancel flag that
 * was current when it started, and both the worker and the handler check it.
 */
#include "ModeImport.h"

#include "Graphemes.h"
#include "ModeStore.h"

#include <QFileInfo>
#include <QFutureWatcher>
#include <QHash>
#include <QMutex>
#include <QtConcurrent>

namespace pevrix {

ModeImport::ModeImport(ModeStore &store, QObject *parent)
    : QObject(parent)
    , m_store(store) {}

ModeImport::~ModeImport() {
    cancel();
}

// Counts are cached by file id, so an id must keep the same text. The lock is released while
// counting; two threads may count one file twice, but they store the same number.
qsizetype ModeImport::characters(const ContextFile &file) {
    static QMutex mutex;
    static QHash<QUuid, qsizetype> counts;
    {
        const QMutexLocker lock(&mutex);
        if (const auto it = counts.constFind(file.id); it != counts.constEnd()) return *it;
    }
    const qsizetype n = Graphemes::count(file.text);
    const QMutexLocker lock(&mutex);
    counts.insert(file.id, n);
    return n;
}

void ModeImport::start(const QString &modeID, const QStringList &paths,
                       std::function<void(const QStringList &failed)> done) {
    const std::shared_ptr<std::atomic_bool> cancelled = m_cancelled;
    auto *watch = new QFutureWatcher<Read>(this);
    // The watcher is this object's child: destroyed with it, it takes any result not yet delivered.
    connect(watch, &QFutureWatcher<Read>::finished, this,
            [this, watch, cancelled, modeID, done = std::move(done)] {
                watch->deleteLater();
                // Comes before the cancel check so that busy() also turns false after a cancelled
                // import.
                --m_running;
                if (cancelled->load()) return;
                const Read read = watch->result();
                std::optional<Mode> mode;
                // Looked up only now, so changes stored while the files were being read are kept.
                for (const Mode &m : m_store.custom())
                    if (m.id == modeID) mode = m;
                if (!mode) return; // deleted while reading
                mode->files += read.added;
                m_store.update(*mode);
                if (done) done(read.failed);
            });
    ++m_running;
    watch->setFuture(QtConcurrent::run(&m_workers, [paths, cancelled] {
        Read read;
        for (const QString &path : paths) {
            if (cancelled->load()) break;
            LoadedContextFile loaded = ContextFile::load(path);
            if (loaded.file) {
                characters(*loaded.file); // counted here, not on the GUI thread
                read.added << *loaded.file;
            } else {
                read.failed << QFileInfo(path).fileName();
            }
        }
        return read;
    }));
}

// Workers check the flag between files, so this can block until a file being loaded is finished.
void ModeImport::cancel() {
    m_cancelled->store(true);
    m_workers.waitForDone();
    // Imports started later begin afresh; those cancelled keep the old flag.
    m_cancelled = std::make_shared<std::atomic_bool>(false);
}

bool ModeImport::busy() const {
    return m_running > 0;
}

} // namespace pevrix
