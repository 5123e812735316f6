/*
 * Wraps PulseAudio's threaded main loop and the clean-up its objects need. A caller takes the
 * lock, makes a context, and either sleeps in wait() until a callback signals or leaves the work
 * to callbacks, which the loop runs with the lock held. Contexts, streams and operations are
 * released under that lock, before the loop itself is destroyed.
 */
#include "PulseLoop.h"

namespace pevrix {

PulseLoop::PulseLoop()
    : m_loop(pa_threaded_mainloop_new()) {
    // The thread is started only if the loop was allocated; a failure of either leaves running()
    // false.
    m_running = m_loop && pa_threaded_mainloop_start(m_loop) >= 0;
}

// Stopping joins the loop's thread, so the lock must not be held here.
PulseLoop::~PulseLoop() {
    if (m_running) pa_threaded_mainloop_stop(m_loop);
    if (m_loop) pa_threaded_mainloop_free(m_loop);
}

// An alarm on the loop itself bounds the sleep: a time-out of 5000 becomes 5,000,000 microseconds
// from now. When it fires it signals like any other callback.
bool PulseLoop::wait(const std::function<bool()> &done, int timeoutMs) {
    struct Alarm {
        PulseLoop *loop;
        bool rang = false;
    } alarm{this};
    timeval when{};
    pa_gettimeofday(&when);
    pa_timeval_add(&when, pa_usec_t(timeoutMs) * PA_USEC_PER_MSEC);
    pa_time_event *event = api()->time_new(
        api(), &when,
        [](pa_mainloop_api *, pa_time_event *, const timeval *, void *userdata) {
            auto *a = static_cast<Alarm *>(userdata);
            a->rang = true;
            a->loop->signal();
        },
        &alarm);
    // A signal says only that something happened, so the condition is checked after each wake-up.
    while (!done() && !alarm.rang)
        pa_threaded_mainloop_wait(m_loop);
    // The event points at `alarm` on this stack and must be gone before the return.
    api()->time_free(event);
    // Asked once more, so a condition met just as the alarm rang still counts as success.
    return done();
}

pa_context *PulseLoop::newContext(pa_context_notify_cb_t onState, void *userdata, QString *error) {
    pa_proplist *props = pa_proplist_new();
    pa_proplist_sets(props, PA_PROP_APPLICATION_NAME, "Pevrix");
    pa_proplist_sets(props, PA_PROP_APPLICATION_ID, "app.pevrix.overlay");
    pa_context *context = pa_context_new_with_proplist(api(), "Pevrix", props);
    // The context keeps its own copy of the properties.
    pa_proplist_free(props);
    if (!context) {
        *error = QStringLiteral("out of memory");
        return nullptr;
    }
    // Set before connecting, so that no state change is missed.
    pa_context_set_state_callback(context, onState, userdata);
    // Using sound must never start a sound server as a side effect.
    if (pa_context_connect(context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) {
        *error = lastError(context);
        // Also sets `context` to null, which makes the return below report the failure.
        releaseContext(context);
    }
    return context;
}

QString PulseLoop::lastError(pa_context *context) {
    return QString::fromUtf8(pa_strerror(context ? pa_context_errno(context) : PA_ERR_CONNECTIONREFUSED));
}

// The callbacks go first, because disconnecting changes the state and would otherwise call into an
// owner that is letting go. The caller's pointer becomes null, so a second release does nothing.
void releaseContext(pa_context *&context) {
    if (!context) return;
    pa_context_set_state_callback(context, nullptr, nullptr);
    pa_context_set_subscribe_callback(context, nullptr, nullptr);
    pa_context_disconnect(context);
    pa_context_unref(context);
    context = nullptr;
}

void releaseStream(pa_stream *&stream) {
    if (!stream) return;
    pa_stream_set_state_callback(stream, nullptr, nullptr);
    pa_stream_set_read_callback(stream, nullptr, nullptr);
    // Only a stream that is connecting or ready can be disconnected; a failed or ended one just
    // loses its reference.
    if (PA_STREAM_IS_GOOD(pa_stream_get_state(stream))) pa_stream_disconnect(stream);
    pa_stream_unref(stream);
    stream = nullptr;
}

// After the cancel its callback no longer runs, so the userdata it was given may be freed. An
// operation that has already finished only loses its reference.
void cancelOperation(pa_operation *&operation) {
    if (!operation) return;
    pa_operation_cancel(operation);
    pa_operation_unref(operation);
    operation = nullptr;
}

} // namespace pevrix
