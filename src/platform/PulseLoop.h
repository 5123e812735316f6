#pragma once

// Private to the platform library: the threaded main loop every Pulse connection runs on.

#include <QString>
#include <functional>
#include <pulse/pulseaudio.h>

namespace pevrix {

class PulseLoop {
public:
    PulseLoop();  // starts the loop's thread
    ~PulseLoop(); // stops it; every context on it must be gone
    PulseLoop(const PulseLoop &) = delete;
    PulseLoop &operator=(const PulseLoop &) = delete;

    bool running() const { return m_running; } // false only when the system is out of resources
    pa_threaded_mainloop *get() const { return m_loop; }
    pa_mainloop_api *api() const { return pa_threaded_mainloop_get_api(m_loop); }
    void lock() { pa_threaded_mainloop_lock(m_loop); }
    void unlock() { pa_threaded_mainloop_unlock(m_loop); }
    void signal() { pa_threaded_mainloop_signal(m_loop, 0); }

    // With the lock held: sleeps until `done` holds or `timeoutMs` passed (callbacks signal).
    [[nodiscard]] bool wait(const std::function<bool()> &done, int timeoutMs);

    // A context of this program on the loop, connecting; never starts a server. With the lock
    // held. Null, with `error` set, when the connection could not even be tried.
    pa_context *newContext(pa_context_notify_cb_t onState, void *userdata, QString *error);

    static QString lastError(pa_context *context);

    static constexpr int timeoutMs = 5000;

private:
    pa_threaded_mainloop *m_loop;
    bool m_running = false;
};

// Drops a context we own: no more callbacks, disconnected, released.
void releaseContext(pa_context *&context);
// Drops a stream we own the same way.
void releaseStream(pa_stream *&stream);
// Forgets an operation whose answer is no longer wanted.
void cancelOperation(pa_operation *&operation);

} // namespace pevrix
