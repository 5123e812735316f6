// Queues log lines and exits with them still queued, for the test of the log's drain at exit.
// Usage: log_exit_writer BLOCKED_STATE_HOME STATE_HOME COUNT
// The first line goes below BLOCKED_STATE_HOME, whose log is a pipe nobody reads yet: the writer
// waits there while COUNT lines for STATE_HOME queue up behind it. "queued" is printed when they
// are, "exiting" once main has returned; the test opens the pipe only then.
#include "store/Log.h"

#include <cstdio>
#include <cstdlib>

int main(int argc, char **argv) {
    if (argc != 4) return 2;
    const auto logIn = [](const char *stateHome) {
        pevrix::Log::setFile(QString::fromLocal8Bit(stateHome) + QStringLiteral("/Pevrix/Pevrix.log"));
    };
    logIn(argv[1]);
    pevrix::Log::write(QStringLiteral("blocker"));
    // Registered after the log's writer exists, so it runs before the writer's drain at exit.
    std::atexit([] {
        std::puts("exiting");
        std::fflush(stdout);
    });
    logIn(argv[2]);
    const int count = std::atoi(argv[3]);
    for (int i = 0; i < count; ++i)
        pevrix::Log::write(QStringLiteral("line %1").arg(i));
    std::puts("queued");
    std::fflush(stdout);
    return 0;
}
