#pragma once

#include "ContextFile.h"

#include <QList>
#include <QObject>
#include <QStringList>
#include <QThreadPool>
#include <atomic>
#include <functional>
#include <memory>

namespace pevrix {

class ModeStore;

// Reads reference files for a user mode off the GUI thread; they join the mode as it is when
// reading ends, looked up by id, so edits made meanwhile stay. The work is owned: cancel() and
// the destructor stop what is still to be read and wait for it, and no result arrives after.
class ModeImport : public QObject {
    Q_OBJECT
public:
    explicit ModeImport(ModeStore &store, QObject *parent = nullptr);
    ~ModeImport() override;

    // `done` gets the names of the files that could not be read, once the others joined the mode;
    // it is not called when the mode was deleted meanwhile or the import was cancelled.
    void start(const QString &modeID, const QStringList &paths,
               std::function<void(const QStringList &failed)> done);
    void cancel();
    // Whether files are still being read.
    bool busy() const;

    // A file's user-perceived characters. Counting a long document takes long: each file's count is
    // taken once, on the worker for new files, and kept by id (a file's text never changes).
    static qsizetype characters(const ContextFile &file);

private:
    struct Read {
        QList<ContextFile> added;
        QStringList failed;
    };

    ModeStore &m_store;
    QThreadPool m_workers;
    std::shared_ptr<std::atomic_bool> m_cancelled = std::make_shared<std::atomic_bool>(false);
    int m_running = 0;
};

} // namespace pevrix
