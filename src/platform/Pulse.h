#pragma once

#include <QString>
#include <optional>
#include <vector>

namespace pevrix {

// The sound server (PulseAudio, or PipeWire's pulse server) as the upper layers see it. No call
// ever starts a server: where none answers, they fail.
namespace Pulse {

// One source the server offers; a monitor records what a sink plays.
struct Source {
    quint32 index = 0;
    QString name;
    QString description;
    bool monitor = false;
};

struct ServerState {
    QString defaultSource; // "" when the server has none
    QString defaultSink;
    std::vector<Source> sources; // in the server's order
};

// Why a connection or a stream could not be set up.
struct Failure {
    enum class Kind { NoServer, NoDevice, Stream };
    Kind kind = Kind::Stream;
    QString detail; // the server's own words, for the log and the message; "" when there are none
};

// Connects briefly and reads the defaults and the source list, on the caller's thread.
std::optional<ServerState> query(Failure *failure = nullptr);

// The source a microphone records: `preferred` when it names an input, else the default source
// when it is an input, else the first input in the server's order. A monitor is never an input,
// so with only monitors there is none.
const Source *chooseInput(const ServerState &state, const QString &preferred);

} // namespace Pulse
} // namespace pevrix
