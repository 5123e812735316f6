/*
 * Lets one object at a time turn three process signals into ordinary calls from the event loop.
 * The socket pair is global because a signal handler receives no object pointer; a second instance
 * finds it in use and stays inactive.
 */
#include "SignalPipe.h"

#include <QSocketNotifier>
#include <csignal>
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace pevrix {

namespace {
int g_fds[2] = {-1, -1};

void onSignal(int signal) {
    const unsigned char byte = static_cast<unsigned char>(signal);
    // write() may be called in a signal handler, unlike most library functions. The socket does
    // not block, so a full buffer drops the byte instead of hanging the process.
    [[maybe_unused]] const auto n = ::write(g_fds[0], &byte, 1);
}
} // namespace

SignalPipe::SignalPipe(std::function<void(int)> handler, QObject *parent)
    : QObject(parent)
    , m_onSignal(std::move(handler)) {
    if (g_fds[0] >= 0 || ::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, g_fds) != 0) return;
    ::fcntl(g_fds[0], F_SETFL, O_NONBLOCK);
    m_notifier = new QSocketNotifier(g_fds[1], QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, [this] {
        unsigned char byte = 0;
        // Drains every waiting byte; the non-blocking read ends the loop once none is left.
        while (::read(g_fds[1], &byte, 1) == 1)
            if (m_onSignal) m_onSignal(byte);
    });
    ::fcntl(g_fds[1], F_SETFL, O_NONBLOCK);
    struct sigaction action {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (int s : {SIGTERM, SIGINT, SIGHUP})
        ::sigaction(s, &action, nullptr);
}

SignalPipe::~SignalPipe() {
    // Without a notifier this instance installed nothing, so the descriptors and handlers are not
    // its own to undo.
    if (!m_notifier) return;
    struct sigaction action {};
    action.sa_handler = SIG_DFL;
    sigemptyset(&action.sa_mask);
    for (int s : {SIGTERM, SIGINT, SIGHUP})
        ::sigaction(s, &action, nullptr);
    ::close(g_fds[0]);
    ::close(g_fds[1]);
    g_fds[0] = g_fds[1] = -1;
}

} // namespace pevrix
