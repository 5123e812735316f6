/*
 * Turns the sound server's source list into the program's input devices, leaving out the monitors
 * of outputs.
 */
#include "AudioDevices.h"

#include "platform/Pulse.h"

namespace pevrix::AudioDevices {

namespace {
// The server's name becomes the uid and its description the name, so select() compares uids with
// server names.
AudioInputDevice deviceOf(const Pulse::Source &source) {
    return {source.index, source.name, source.description};
}
} // namespace

QList<AudioInputDevice> inputs() {
    QList<AudioInputDevice> out;
    if (const auto state = Pulse::query())
        for (const auto &source : state->sources)
            if (!source.monitor) out.append(deviceOf(source));
    return out;
}

std::optional<AudioInputDevice> defaultInput() {
    const auto state = Pulse::query();
    if (!state) return std::nullopt;
    if (const Pulse::Source *input = Pulse::chooseInput(*state, QString())) return deviceOf(*input);
    return std::nullopt;
}

QString select(const QString &uid) {
    // An empty uid already means the default input, so the server is not asked.
    if (uid.isEmpty()) return {};
    for (const auto &device : inputs())
        if (device.uid == uid) return uid;
    return {};
}

} // namespace pevrix::AudioDevices
