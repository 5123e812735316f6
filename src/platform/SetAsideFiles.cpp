#include "SetAsideFiles.h"

#include "AtomicFile.h"

#include <utility>

namespace pevrix {

SetAsideFiles::SetAsideFiles(QString what, Log log, std::function<void()> tell)
    : m_what(std::move(what))
    , m_log(std::move(log))
    , m_tell(std::move(tell)) {}

QString SetAsideFiles::because(const QString &problem) const {
    return problem.isEmpty() ? m_what + QStringLiteral(" unreadable")
                             : m_what + QStringLiteral(" unreadable (") + problem + u')';
}

QString SetAsideFiles::moveAside(const QString &path, const QString &problem, QString *error) {
    QString why;
    const QString to = AtomicFile::setAside(path, &why);
    if (error) *error = why;
    if (!to.isEmpty()) {
        moved(path, to, problem);
    } else if (!why.isEmpty() && m_log) {
        m_log(because(problem) + QStringLiteral(", kept as it is: ") + path + QStringLiteral(": ") + why);
    }
    return to;
}

void SetAsideFiles::moved(const QString &from, const QString &to, const QString &problem) {
    if (m_log) m_log(because(problem) + QStringLiteral(", set aside: ") + from + QStringLiteral(" -> ") + to);
    QMutexLocker lock(&m_lock);
    m_paths.append(to);
    m_untold = true;
}

void SetAsideFiles::stayed(const QString &path) {
    QMutexLocker lock(&m_lock);
    m_paths.append(path);
    m_untold = true;
}

void SetAsideFiles::tellNew() {
    {
        QMutexLocker lock(&m_lock);
        if (!std::exchange(m_untold, false)) return;
    }
    if (m_tell) m_tell();
}

QStringList SetAsideFiles::take() {
    QMutexLocker lock(&m_lock);
    return std::exchange(m_paths, {});
}

} // namespace pevrix
