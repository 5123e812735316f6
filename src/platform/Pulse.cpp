/*
 * Takes one blocking snapshot of the sound server and picks a recording input from it. query()
 * runs a temporary PulseLoop and context, sends its two requests together and sleeps under the
 * loop's lock while callbacks on the loop's thread fill a Query on the caller's stack. The
 * callbacks signal, and the sleeping caller then checks its condition again. chooseInput() touches
 * no server: it works on any ServerState, so other code can fill one itself and apply the same
 * choice.
 */
#include "Pulse.h"

#include "PulseLoop.h"

namespace pevrix::Pulse {

namespace {
// Shared between query() and its callbacks. The flags record that a reply came, not that it held
// anything, so an empty source list still counts as an answer.
struct Query {
    PulseLoop *loop = nullptr;
    ServerState state;
    bool haveServer = false, haveSources = false;
};

// True once waiting longer is pointless: the context is ready, or it has failed or ended. The
// states between connecting and ready give false.
bool settled(pa_context *context) {
    return !PA_CONTEXT_IS_GOOD(pa_context_get_state(context)) ||
           pa_context_get_state(context) == PA_CONTEXT_READY;
}
} // namespace

std::optional<ServerState> query(Failure *failure) {
    auto fail = [failure](Failure::Kind kind, const QString &detail) -> std::optional<ServerState> {
        if (failure) *failure = {kind, detail};
        return std::nullopt;
    };
    PulseLoop loop;
    if (!loop.running()) return fail(Failure::Kind::NoServer, QStringLiteral("no sound thread"));
    Query q{&loop, {}, false, false};
    loop.lock();
    QString error;
    pa_context *context = loop.newContext(
        [](pa_context *, void *userdata) { static_cast<Query *>(userdata)->loop->signal(); }, &q, &error);
    if (!context) {
        loop.unlock();
        return fail(Failure::Kind::NoServer, error);
    }
    // The wait gives up the lock while it sleeps, which is what lets the loop's thread run the
    // callbacks.
    const bool inTime = loop.wait([&] { return settled(context); }, PulseLoop::timeoutMs);
    if (!inTime || pa_context_get_state(context) != PA_CONTEXT_READY) {
        error = inTime ? PulseLoop::lastError(context) : QStringLiteral("timed out");
        releaseContext(context);
        loop.unlock();
        return fail(Failure::Kind::NoServer, error);
    }

    pa_operation *info = pa_context_get_server_info(
        context,
        [](pa_context *, const pa_server_info *i, void *userdata) {
            auto *q = static_cast<Query *>(userdata);
            if (i) {
                q->state.defaultSource = QString::fromUtf8(i->default_source_name);
                q->state.defaultSink = QString::fromUtf8(i->default_sink_name);
            }
            // Set even when `i` is null, so that a refused request ends the wait; the default
            // names then stay empty.
            q->haveServer = true;
            q->loop->signal();
        },
        &q);
    pa_operation *list = pa_context_get_source_info_list(
        context,
        [](pa_context *, const pa_source_info *i, int eol, void *userdata) {
            auto *q = static_cast<Query *>(userdata);
            // Nonzero marks the end of the list, or an error when negative. `i` carries no source
            // in that call, so it must not be read.
            if (eol) {
                q->haveSources = true;
                q->loop->signal();
                return;
            }
            q->state.sources.push_back({i->index, QString::fromUtf8(i->name),
                                        QString::fromUtf8(i->description),
                                        i->monitor_of_sink != PA_INVALID_INDEX});
        },
        &q);
    const bool answered =
        loop.wait(
            [&] {
                // A lost connection ends the wait early, so the flags are tested again afterwards
                // to tell an answer from a loss.
                return (q.haveServer && q.haveSources) || !PA_CONTEXT_IS_GOOD(pa_context_get_state(context));
            },
            PulseLoop::timeoutMs) &&
        q.haveServer && q.haveSources;
    // Both requests point at `q` on this stack, so they are cancelled, still under the lock,
    // before it goes away.
    cancelOperation(info);
    cancelOperation(list);
    // Read before the release, which sets `context` to null.
    if (!answered) error = PulseLoop::lastError(context);
    releaseContext(context);
    loop.unlock();
    if (!answered) return fail(Failure::Kind::NoServer, error);
    return q.state;
}

// The result points into `state.sources`, so it holds only while that vector lives unchanged. With
// the sources [monitor M, input A, input B], preferred M and default B, M is refused and B
// returned; were the default M too, A would be.
const Source *chooseInput(const ServerState &state, const QString &preferred) {
    auto input = [&state](const QString &name) -> const Source * {
        if (name.isEmpty()) return nullptr;
        for (const auto &source : state.sources)
            if (source.name == name && !source.monitor) return &source;
        return nullptr;
    };
    if (const Source *chosen = input(preferred)) return chosen;
    if (const Source *chosen = input(state.defaultSource)) return chosen;
    for (const auto &source : state.sources)
        if (!source.monitor) return &source;
    return nullptr;
}

} // namespace pevrix::Pulse
