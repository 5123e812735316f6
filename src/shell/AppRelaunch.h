#pragma once

#include <QString>
#include <functional>

namespace pevrix::AppRelaunch {

// The program file taken at start: after an update moves the running files, /proc/self/exe
// names the moved ones, so the path is kept from before.
void rememberProgram();
QString program();

// Starts a detached shell that waits (at most 50 × 0.2 s) for this process to end and then
// starts the program again with --relaunched; then quits through `quit`. A failed start is
// logged, and the program still quits.
void now(const std::function<void()> &quit);

// The detached start itself: /bin/sh -c SCRIPT PROGRAM [FOLDER] (the program path is $0 and the
// folder $1, so spaces and quotes need no escaping). A `removeAfterWait` folder is deleted after
// the wait, before the start (an update's leftovers). False when it could not start.
[[nodiscard]] bool startWaiter(const QString &program, qint64 pid, const QString &removeAfterWait = {});

} // namespace pevrix::AppRelaunch
