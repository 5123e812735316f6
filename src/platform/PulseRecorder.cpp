/*
 * Records from the sound server through a chain of callbacks on a PulseLoop thread. attach() is
 * the one way to a running stream: it connects if needed, asks for the server's defaults, looks up
 * the device and opens a stream, and every outcome ends in finishAttach(). The first start, the
 * reconnect after a loss and the move to a new default output all use it, differing only in the
 * completion they pass. The flags in Impl keep these from overlapping and are touched only under
 * the loop's lock. Samples flow from streamRead() to the owner's onSamples.
 */
#include "PulseRecorder.h"

#include "PulseLoop.h"
#include "SystemLog.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace pevrix {

// Everything below runs on the loop's thread with its lock held, except start() and stop(),
// which take the lock themselves.
struct PulseRecorder::Impl {
    using Done = std::function<void(std::optional<Pulse::Failure>)>;

    // Raw pointer back to the recorder that owns this object. Its callbacks are read on the loop's
    // thread, which stop() joins before the recorder is gone.
    PulseRecorder *owner = nullptr;
    Options options;
    std::unique_ptr<PulseLoop> loop;
    pa_context *context = nullptr;
    pa_stream *stream = nullptr;  // the one recording
    pa_stream *pending = nullptr; // connecting; replaces `stream` once it records
    // One at a time: each step's callback drops it before the next request is stored here.
    pa_operation *step = nullptr; // the attach step waiting for the server
    // The follow check's own request, kept apart from `step` so that cancelling an attach leaves
    // it alone.
    pa_operation *probe = nullptr;
    pa_time_event *deadline = nullptr; // of the attach in progress
    // `source` is the device actually recorded, while `defaultSink` and `monitor` belong to the
    // latest output lookup.
    QString source, defaultSink, monitor;
    Pulse::ServerState inputs; // the microphone attach's view of the server
    bool active = false;       // between a successful start() and stop()
    bool dead = false;         // lost, and the reconnect failed
    bool attaching = false;
    // A recover() is queued on the loop; further losses are ignored until it has run.
    bool lossPending = false;
    // The default output may have changed during an attach; finishAttach() looks again.
    bool followPending = false;
    bool streamDied = false; // the recording stream died while an attach was running
    QString lostReason;
    Done attached;
    Started started; // the owner's start, until it is answered
    // Reused between blocks and never shrunk, so a steady stream soon stops allocating.
    std::vector<float> scratch;

    bool monitorsOutput() const { return options.target == Target::OutputMonitor; }
    pa_mainloop_api *api() const { return loop->api(); }

    // Connects (a new context when needed), finds the source and opens a stream on it; `done`
    // gets the outcome, a failure when the server has not finished within the time-out. The
    // stream recording so far keeps going until the new one records.
    void attach(Done done) {
        attaching = true;
        attached = std::move(done);
        armDeadline();
        // A ready connection is reused, which lets the old stream keep recording during a move.
        // Any other context is replaced, and resolve() then runs from contextState() once the new
        // one is ready.
        if (context && pa_context_get_state(context) == PA_CONTEXT_READY) return resolve();
        releaseContext(context);
        QString error;
        context = loop->newContext(&Impl::contextState, this, &error);
        if (!context) finishAttach(Pulse::Failure{Pulse::Failure::Kind::NoServer, error});
    }

    // Ends an attach exactly once: the first outcome clears `attaching`, and later ones, such as a
    // time-out after a failure, return at once. On success the stream has already moved out of
    // `pending`; on failure the half-open one is dropped and the current `stream` is left alone.
    void finishAttach(std::optional<Pulse::Failure> failure) {
        if (!attaching) return;
        attaching = false;
        freeDeadline();
        cancelOperation(step);
        if (failure) releaseStream(pending);
        // Moved out before the call, so the completion runs with no attach state left behind and
        // may queue new work.
        Done done = std::move(attached);
        attached = nullptr;
        if (done) done(failure);
        if (active && !attaching && followPending) checkDefaultSink();
    }

    // One deadline covers the whole attach, from connecting to the stream being ready, rather than
    // each step. A negative time-out counts as zero.
    void armDeadline() {
        freeDeadline();
        timeval when{};
        pa_gettimeofday(&when);
        pa_timeval_add(&when, pa_usec_t(std::max(options.timeoutMs, 0)) * PA_USEC_PER_MSEC);
        deadline = api()->time_new(api(), &when, &Impl::deadlinePassed, this);
    }

    void freeDeadline() {
        if (deadline) api()->time_free(deadline);
        deadline = nullptr;
    }

    static void deadlinePassed(pa_mainloop_api *, pa_time_event *, const timeval *, void *userdata) {
        auto *d = static_cast<Impl *>(userdata);
        d->freeDeadline();
        if (!d->attaching) return;
        // How far the attach got decides the kind of failure: a ready connection means the device
        // or stream was slow, anything less means no server.
        const bool connected = d->context && pa_context_get_state(d->context) == PA_CONTEXT_READY;
        d->finishAttach(
            Pulse::Failure{connected ? Pulse::Failure::Kind::Stream : Pulse::Failure::Kind::NoServer,
                           QStringLiteral("the sound server did not answer in time")});
    }

    void resolve() {
        // The request below is sent after any change noted so far, so its answer includes it. Only
        // a change arriving later needs another look.
        followPending = false;
        step = pa_context_get_server_info(context, &Impl::serverInfoForAttach, this);
        if (!step) stepFailed();
    }

    void stepFailed() {
        finishAttach(Pulse::Failure{Pulse::Failure::Kind::Stream, PulseLoop::lastError(context)});
    }

    // For a step whose callback has arrived: it is finished, so only the reference is given up and
    // there is nothing to cancel.
    void dropStep() {
        if (step) pa_operation_unref(step);
        step = nullptr;
    }

    // The attach splits here: a microphone needs the full source list to choose from, an output
    // only its default sink, whose monitor is looked up by name.
    static void serverInfoForAttach(pa_context *c, const pa_server_info *info, void *userdata) {
        auto *d = static_cast<Impl *>(userdata);
        d->dropStep();
        if (!d->attaching) return;
        if (!d->monitorsOutput()) {
            // Emptied for each attach, or a reconnect would add the sources to the previous list
            // and could choose a device that is gone.
            d->inputs = {};
            if (info) d->inputs.defaultSource = QString::fromUtf8(info->default_source_name);
            d->step = pa_context_get_source_info_list(c, &Impl::sourceForAttach, d);
            if (!d->step) d->stepFailed();
            return;
        }
        const QString sink = info ? QString::fromUtf8(info->default_sink_name) : QString();
        if (sink.isEmpty())
            return d->finishAttach(
                Pulse::Failure{Pulse::Failure::Kind::NoDevice, "no default output device"});
        d->defaultSink = sink;
        // Cleared so that an empty name after the lookup means the sink was not found.
        d->monitor.clear();
        d->step = pa_context_get_sink_info_by_name(c, info->default_sink_name, &Impl::sinkInfoForAttach, d);
        if (!d->step) d->stepFailed();
    }

    // Called once with the sink and once more with `eol` set, or only with a negative `eol` when
    // the sink no longer exists. The step stays referenced until that last call.
    static void sinkInfoForAttach(pa_context *, const pa_sink_info *info, int eol, void *userdata) {
        auto *d = static_cast<Impl *>(userdata);
        if (!eol) {
            if (info) d->monitor = QString::fromUtf8(info->monitor_source_name);
            return;
        }
        d->dropStep();
        if (!d->attaching) return;
        if (d->monitor.isEmpty())
            return d->finishAttach(Pulse::Failure{Pulse::Failure::Kind::NoDevice,
                                                  "the output device \"" + d->defaultSink + "\" is gone"});
        d->connectStream(d->monitor);
    }

    // Collects one source per call and chooses after the last. A negative `eol` is a failed
    // request, so the partial list is not used.
    static void sourceForAttach(pa_context *, const pa_source_info *info, int eol, void *userdata) {
        auto *d = static_cast<Impl *>(userdata);
        if (eol == 0) {
            if (info)
                d->inputs.sources.push_back({info->index, QString::fromUtf8(info->name),
                                             QString::fromUtf8(info->description),
                                             info->monitor_of_sink != PA_INVALID_INDEX});
            return;
        }
        d->dropStep();
        if (!d->attaching) return;
        if (eol < 0) return d->stepFailed();
        const Pulse::Source *input = Pulse::chooseInput(d->inputs, d->options.source);
        // The empty detail is a signal: recover() words its message for a missing input by it.
        if (!input) return d->finishAttach(Pulse::Failure{Pulse::Failure::Kind::NoDevice, QString()});
        d->connectStream(input->name);
    }

    // Opens the new stream as `pending` beside the one recording. streamState() swaps them once
    // the server reports it ready, so a failure here costs the current recording nothing.
    void connectStream(const QString &name) {
        const pa_sample_spec spec{PA_SAMPLE_FLOAT32LE, rate, 1};
        pending = pa_stream_new(context, options.streamName.toUtf8().constData(), &spec, nullptr);
        if (!pending) return stepFailed();
        pa_stream_set_state_callback(pending, &Impl::streamState, this);
        pa_stream_set_read_callback(pending, &Impl::streamRead, this);
        pa_buffer_attr attr;
        std::memset(&attr, 0xff, sizeof attr); // every field "server's choice"
        // Bytes, not samples: 1600 frames of one 4-byte float channel make 6400.
        attr.fragsize = options.blockFrames * quint32(sizeof(float));
        // A stream whose device went away would be moved by the server to its fallback: a monitor
        // for a microphone, the microphone for a monitor. We want the loss, and choose again.
        const auto flags = pa_stream_flags_t(PA_STREAM_ADJUST_LATENCY | PA_STREAM_DONT_MOVE);
        if (pa_stream_connect_record(pending, name.toUtf8().constData(), &attr, flags) < 0) stepFailed();
    }

    static void contextState(pa_context *c, void *userdata) {
        auto *d = static_cast<Impl *>(userdata);
        d->loop->signal();
        // A context reports its first state while newContext() is still connecting it, before
        // attach() has stored it. attach() handles a failure at that point through the null it
        // gets back.
        if (c != d->context) return;
        const pa_context_state_t state = pa_context_get_state(c);
        if (state == PA_CONTEXT_READY) {
            // Done on every new connection, since a subscription ends with the context it was made
            // on.
            if (d->monitorsOutput()) {
                pa_context_set_subscribe_callback(c, &Impl::serverChanged, d);
                if (pa_operation *op = pa_context_subscribe(c, PA_SUBSCRIPTION_MASK_SERVER, nullptr, nullptr))
                    pa_operation_unref(op);
            }
            if (d->attaching) d->resolve();
            return;
        }
        if (PA_CONTEXT_IS_GOOD(state)) return;
        const QString error = PulseLoop::lastError(c);
        if (d->attaching) {
            // On a first start or a reconnect there is no stream, so this stays false. During a
            // move the old stream was on this connection too, and the move's completion must then
            // treat the failure as a loss.
            d->streamDied = d->stream != nullptr;
            d->lostReason = "the connection to the sound server was lost: " + error;
            d->finishAttach(Pulse::Failure{Pulse::Failure::Kind::NoServer, error});
        } else if (d->active) {
            d->lose("the connection to the sound server was lost: " + error);
        }
    }

    // Serves both streams. For `pending`, ready means swap and finish, and failure ends the
    // attach; for `stream`, only its death matters, and what follows depends on whether an attach
    // is running.
    static void streamState(pa_stream *s, void *userdata) {
        auto *d = static_cast<Impl *>(userdata);
        d->loop->signal();
        const pa_stream_state_t state = pa_stream_get_state(s);
        if (s == d->pending) {
            if (state == PA_STREAM_READY) {
                // The new stream takes over before the old one is released, so `stream` never
                // points at a released stream.
                pa_stream *old = d->stream;
                d->stream = d->pending;
                d->pending = nullptr;
                d->source = QString::fromUtf8(pa_stream_get_device_name(s));
                releaseStream(old);
                d->finishAttach(std::nullopt);
            } else if (!PA_STREAM_IS_GOOD(state)) {
                d->stepFailed();
            }
            return;
        }
        if (s != d->stream || PA_STREAM_IS_GOOD(state)) return;
        const QString reason = "the stream stopped: " + PulseLoop::lastError(d->context);
        // The running attach may already be the cure, so the death is only noted and the attach's
        // completion decides what to tell the owner.
        if (d->attaching) {
            d->streamDied = true;
            d->lostReason = reason;
        } else if (d->active) {
            d->lose(reason);
        }
    }

    static void streamRead(pa_stream *s, size_t, void *userdata) {
        auto *d = static_cast<Impl *>(userdata);
        // Drains what has arrived, since one wake-up may stand for several fragments. Each peeked
        // fragment must be dropped before the next can be seen.
        while (pa_stream_readable_size(s) > 0) {
            const void *data = nullptr;
            size_t bytes = 0;
            // Zero bytes means an empty buffer, which must not be dropped. A hole has a length but
            // no data and does need the drop below.
            if (pa_stream_peek(s, &data, &bytes) < 0 || bytes == 0) return;
            // A hole (no data) carries nothing to hand on.
            if (data && s == d->stream && d->owner->onSamples) {
                const size_t count = bytes / sizeof(float);
                d->scratch.resize(std::max(d->scratch.size(), count));
                std::memcpy(d->scratch.data(), data, count * sizeof(float));
                d->owner->onSamples(std::span<const float>(d->scratch.data(), count));
            }
            pa_stream_drop(s);
        }
    }

    // Reconnecting from inside the dying object's own callback is not safe: do it next.
    void lose(const QString &reason) {
        // A dying connection can report both its stream and its context; the first reason wins and
        // one reconnect is queued.
        if (lossPending || dead) return;
        lossPending = true;
        lostReason = reason;
        pa_mainloop_api_once(api(), &Impl::recover, this);
    }

    static void recover(pa_mainloop_api *, void *userdata) {
        auto *d = static_cast<Impl *>(userdata);
        d->lossPending = false;
        // Things may have changed between queueing and running, for instance a start that failed
        // and ended the recording.
        if (!d->active || d->dead || d->attaching) return;
        // Copied, because a failure during the reconnect overwrites `lostReason` while the owner
        // should hear the first cause.
        const QString reason = d->lostReason;
        d->streamDied = false;
        // Released before the attach, which may replace the context this stream belongs to.
        releaseStream(d->stream);
        d->attach([d, reason](std::optional<Pulse::Failure> failure) {
            if (failure) {
                // Final until the next start(): lose() and checkDefaultSink() both return early on
                // it. After a successful reconnect it stays false, so a later loss gets an attempt
                // of its own.
                d->dead = true;
                d->source.clear();
            }
            if (!failure) return d->tell(reason, true);
            // Only a missing input comes without a detail.
            const QString why =
                failure->detail.isEmpty() ? QStringLiteral("no input device is available") : failure->detail;
            d->tell(reason + " (reconnecting failed: " + why + ")", false);
        });
    }

    // Completes the owner's start. `started` is moved out and cleared first, so it is answered at
    // most once; a failure also ends the recording, so no later event tries to revive it.
    void startFinished(const std::optional<Pulse::Failure> &failure) {
        Started done = std::move(started);
        started = nullptr;
        if (failure) {
            // Released next, outside the callback of the object that failed.
            active = false;
            pa_mainloop_api_once(
                api(), [](pa_mainloop_api *, void *userdata) { static_cast<Impl *>(userdata)->releaseAll(); },
                this);
        }
        if (done) done(failure);
    }

    void tell(const QString &reason, bool resumed) {
        if (owner->onLost) owner->onLost(reason, resumed);
    }

    static void serverChanged(pa_context *, pa_subscription_event_type_t, uint32_t, void *userdata) {
        static_cast<Impl *>(userdata)->checkDefaultSink();
    }

    // Runs on each server event and after an attach that saw one. It only asks for the current
    // default; serverInfoForFollow() decides whether to move. During an attach the question is
    // postponed, and while a loss is pending it is skipped because the reconnect looks up the
    // default anyway.
    void checkDefaultSink() {
        if (!active || dead || lossPending || probe) return;
        if (attaching) {
            followPending = true;
            return;
        }
        followPending = false;
        probe = pa_context_get_server_info(context, &Impl::serverInfoForFollow, this);
    }

    static void serverInfoForFollow(pa_context *, const pa_server_info *info, void *userdata) {
        auto *d = static_cast<Impl *>(userdata);
        if (d->probe) pa_operation_unref(d->probe);
        d->probe = nullptr;
        // The state is checked again because a loss or another attach may have begun while the
        // reply was on its way.
        if (!info || !info->default_sink_name || !d->active || d->dead || d->attaching || d->lossPending)
            return;
        // Server events also come for other changes, such as a new default source; without this
        // each would reopen the stream.
        if (QString::fromUtf8(info->default_sink_name) == d->defaultSink) return;
        d->attach([d](std::optional<Pulse::Failure> failure) {
            // An output device that goes away takes its monitor stream with it as it changes the
            // default: this move is then the reconnect, and the owner hears of it.
            if (d->streamDied) {
                d->streamDied = false;
                if (failure) return d->lose(d->lostReason); // nothing records now: reconnect once
                return d->tell(d->lostReason, true);
            }
            if (failure) {
                SystemLog::write("couldn't follow the new output device: " + failure->detail);
            }
        });
    }

    // Drops everything on the loop, with the lock held, and clears the completions uncalled, which
    // is how stop() cancels a start silently. Streams go before the context they were made on.
    // Repeating it is harmless, so a queued release and stop() may both run it.
    void releaseAll() {
        active = false;
        attaching = false;
        attached = nullptr;
        started = nullptr;
        freeDeadline();
        cancelOperation(step);
        cancelOperation(probe);
        releaseStream(pending);
        releaseStream(stream);
        releaseContext(context);
    }
};

PulseRecorder::PulseRecorder(Options options)
    : d(std::make_unique<Impl>()) {
    d->owner = this;
    d->options = std::move(options);
}

PulseRecorder::~PulseRecorder() {
    stop();
}

// Each start gets a fresh loop and connection; stopping first means no callback or flag of an
// earlier run can reach this one.
void PulseRecorder::start(Started started) {
    stop();
    d->loop = std::make_unique<PulseLoop>();
    if (!d->loop->running()) {
        d->loop.reset();
        if (started)
            started(Pulse::Failure{Pulse::Failure::Kind::NoServer, QStringLiteral("no sound thread")});
        return;
    }
    // Held until the attach is under way, so the first callback on the loop's thread finds the
    // state complete.
    d->loop->lock();
    d->dead = d->lossPending = d->followPending = d->streamDied = false;
    d->active = true;
    d->source.clear();
    d->started = std::move(started);
    // Captures the raw Impl pointer, which is enough because stop() clears this completion before
    // the Impl can go.
    d->attach([d = d.get()](std::optional<Pulse::Failure> failure) { d->startFinished(failure); });
    d->loop->unlock();
}

// The lock is given up before the loop is reset: the reset joins a thread that may itself need the
// lock to finish. For the same reason this must not be called from one of the recorder's own
// callbacks, where the thread would join itself.
void PulseRecorder::stop() {
    if (!d->loop) return;
    d->loop->lock();
    d->releaseAll();
    d->loop->unlock();
    d->loop.reset(); // joins the thread: no callback after this
}

QString PulseRecorder::sourceName() const {
    // With no loop there is no second thread, so no lock is needed. Otherwise the loop's thread
    // may be changing the name, and it is copied under the lock.
    if (!d->loop) return d->source;
    d->loop->lock();
    const QString name = d->source;
    d->loop->unlock();
    return name;
}

} // namespace pevrix
