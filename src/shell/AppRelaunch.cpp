/*
 * Restarts the program through a detached shell, which can outlive this process and wait for it to
 * end. program() looks the path up on first use if rememberProgram() has not run, which after an
 * update would be too late.
 */
#include "AppRelaunch.h"

#include "shell/ShellRules.h"
#include "store/Log.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QProcess>

namespace pevrix::AppRelaunch {

namespace {
QString &stored() {
    static QString path;
    return path;
}
} // namespace

void rememberProgram() {
    const QString path = QCoreApplication::applicationFilePath();
    const QString canonical = QFileInfo(path).canonicalFilePath();
    // canonicalFilePath() is empty for a file that does not exist; the plain path is kept then.
    stored() = canonical.isEmpty() ? path : canonical;
}

QString program() {
    if (stored().isEmpty()) rememberProgram();
    return stored();
}

bool startWaiter(const QString &program, qint64 pid, const QString &removeAfterWait) {
    QStringList arguments{QStringLiteral("-c"), ShellRules::relaunchScript(pid, !removeAfterWait.isEmpty()),
                          program};
    // Must match the flag given to relaunchScript() above, so the script and its arguments agree
    // on whether there is a folder.
    if (!removeAfterWait.isEmpty()) arguments.append(removeAfterWait);
    return QProcess::startDetached(QStringLiteral("/bin/sh"), arguments);
}

void now(const std::function<void()> &quit) {
    if (!startWaiter(program(), QCoreApplication::applicationPid()))
        Log::write(QStringLiteral("relaunch failed: could not start /bin/sh"));
    if (quit) quit();
}

} // namespace pevrix::AppRelaunch
