/*
 * Runs a program synchronously; one that cannot start also gives -1, since the wait fails then
 * too.
 */
#include "RunProgram.h"

#include <QProcess>

namespace pevrix::test {

int runProgram(const QString &program, const QStringList &args, int timeoutMs, const QProcessEnvironment &env,
               QByteArray *output) {
    QProcess p;
    p.setProcessEnvironment(env);
    p.start(program, args);
    if (!p.waitForFinished(timeoutMs)) {
        p.kill();
        p.waitForFinished(2000);
        return -1;
    }
    // Left untouched after a time-out, but filled even after a crash.
    if (output) *output = p.readAllStandardOutput();
    return p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
}

} // namespace pevrix::test
