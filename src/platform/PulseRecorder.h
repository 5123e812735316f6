#pragma once

#include "platform/Pulse.h"

#include <QString>
#include <functional>
#include <memory>
#include <optional>
#include <span>

namespace pevrix {

// One record stream of 16 kHz mono 32-bit float samples (the server resamples and downmixes), on
// its own connection and thread. It records either a microphone (an input by name, else the
// server's default input; never a monitor) or the monitor of the default sink, which it follows
// when the default sink changes. The stream is never moved by the server: a device that goes away
// ends it, and the recorder tries one reconnect and says so.
class PulseRecorder {
public:
    enum class Target { Microphone, OutputMonitor };

    static constexpr quint32 rate = 16000;
    static constexpr quint32 defaultBlockFrames =
        1600; // samples the server gathers before it wakes us: 100 ms
    static constexpr int defaultTimeoutMs = 5000;

    struct Options {
        Target target = Target::Microphone;
        QString source; // Target::Microphone: the input asked for; "" or no such input: the default one
        quint32 blockFrames = defaultBlockFrames;
        QString streamName;               // shown by the server's tools
        int timeoutMs = defaultTimeoutMs; // how long a start or a reconnect waits for the server

        static Options forMicrophone(const QString &source, const QString &streamName) {
            Options options;
            options.source = source;
            options.streamName = streamName;
            return options;
        }
        static Options forOutputMonitor(const QString &streamName) {
            Options options;
            options.target = Target::OutputMonitor;
            options.streamName = streamName;
            return options;
        }
    };

    using Started = std::function<void(std::optional<Pulse::Failure> failure)>;

    explicit PulseRecorder(Options options);
    ~PulseRecorder(); // stops
    PulseRecorder(const PulseRecorder &) = delete;
    PulseRecorder &operator=(const PulseRecorder &) = delete;

    // Each block of samples, on the recorder's thread. Set before start().
    std::function<void(std::span<const float> samples)> onSamples;
    // The stream died while recording (`reason`); one reconnect was tried and `resumed` says
    // whether it worked. On the recorder's thread; must not call back into the recorder.
    std::function<void(const QString &reason, bool resumed)> onLost;

    // Begins connecting and returns at once, never waiting for the server. `started` hears once
    // whether the stream records (a server that does not answer within the time-out is a
    // failure), on the recorder's thread, and must not call back into the recorder. stop() before
    // then cancels the start silently.
    void start(Started started);
    // No callback runs once this returns; never waits for the server. Safe to call more than once.
    void stop();

    // The name of the source being recorded; "" before it records.
    QString sourceName() const;

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};

} // namespace pevrix
