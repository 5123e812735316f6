#pragma once

#include <QMutex>
#include <QString>
#include <QStringList>
#include <functional>

namespace pevrix {

// The steps every store takes with a file of its own it could not read: move it aside under a name
// no read takes (AtomicFile::setAside), log it, tell the owner, and hand the new paths over to the
// program's notice, which takes them once. Safe to use from any thread.
class SetAsideFiles {
public:
    using Log = std::function<void(const QString &line)>;
    // `what` names the file in the log ("preferences", "session file"); `log` writes one line of the
    // owner's log; `tell` announces files recorded since the last announcement (the owner's signal).
    SetAsideFiles(QString what, Log log, std::function<void()> tell);

    // Moves the file at `path` aside, logs why (`problem`, may be empty) and records where it went,
    // without telling yet (tellNew). The new path; empty with `error` set when the file stays where
    // it is (logged), empty with no error when nothing was there.
    [[nodiscard]] QString moveAside(const QString &path, const QString &problem = {},
                                    QString *error = nullptr);
    // Logs and records a file already moved aside, as a write that sets the old file aside does.
    void moved(const QString &from, const QString &to, const QString &problem = {});
    // Records a file that could not be moved, named where it stays, so the notice still names it.
    void stayed(const QString &path);
    // Calls `tell` when a file was recorded since the last call; outside any lock of the owner.
    void tellNew();
    // The paths recorded since the last call.
    [[nodiscard]] QStringList take();

private:
    QString because(const QString &problem) const;
    const QString m_what;
    const Log m_log;
    const std::function<void()> m_tell;
    QMutex m_lock;
    QStringList m_paths;
    bool m_untold = false;
};

} // namespace pevrix
