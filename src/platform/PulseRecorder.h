#pragma once

#include "platform/Pulse.h"

#include <QString>
#include <functional>
#include <memory>
#include <optional>
#include <span>

namespace pevrix {

// One record stream of 16 kHz mono 32-bit float samples (the server resamples and downmixes), on
// its own connection and thread. It records either a source (by name, or the server's default)
// or the monitor of the default sink, which it follows when the default sink changes.
class PulseRecorder {
public:
    enum class Target { Source, OutputMonitor };
    struct Options {
        Target target = Target::Source;
        QString source;             // Target::Source: "" records the server's default source
        quint32 blockFrames = 1600; // samples the server gathers before it wakes us: 100 ms
        QString streamName;         // shown by the server's tools

        static Options forSource(const QString &source, const QString &streamName) {
            return {Target::Source, source, Options().blockFrames, streamName};
        }
        static Options forOutputMonitor(const QString &streamName) {
            return {Target::OutputMonitor, QString(), Options().blockFrames, streamName};
        }
    };

    static constexpr quint32 rate = 16000;

    explicit PulseRecorder(Options options);
    ~PulseRecorder(); // stops
    PulseRecorder(const PulseRecorder &) = delete;
    PulseRecorder &operator=(const PulseRecorder &) = delete;

    // Each block of samples, on the recorder's thread. Set before start().
    std::function<void(std::span<const float> samples)> onSamples;
    // The stream died while recording (`reason`); one reconnect was tried and `resumed` says
    // whether it worked. On the recorder's thread; must not call back into the recorder.
    std::function<void(const QString &reason, bool resumed)> onLost;

    // Blocks until the stream records, or fails (with a time-out).
    std::optional<Pulse::Failure> start();
    // No callback runs once this returns. Safe to call more than once.
    void stop();

    // The name of the source being recorded; "" before start().
    QString sourceName() const;

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};

} // namespace pevrix
