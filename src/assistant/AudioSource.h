#pragma once

#include "service/APIError.h"

#include <QString>
#include <functional>
#include <memory>
#include <optional>
#include <span>

namespace pevrix {

class PreferencesStore;

// One side of a listening session's sound as the session drives it: the microphone ("You") or
// what the computer plays ("Them"). Lives on the GUI thread.
class AudioSource {
public:
    using Started = std::function<void(std::optional<APIError> error)>;

    virtual ~AudioSource() = default; // stops

    // Blocks of 16 kHz mono samples, on the source's own thread. Set before start().
    std::function<void(std::span<const float>)> onSamples;
    // The stream died while recording: a sentence for the user and whether it came back.
    std::function<void(const QString &message, bool resumed)> onStreamLost;

    // Returns at once; `started` hears later, on the GUI thread, whether the side records.
    virtual void start(Started started) = 0;
    // No sample, loss or start answer arrives after this returns.
    virtual void stop() = 0;

    // The program's own sources: a speaker "You" records the microphone, "Them" the system sound.
    static std::unique_ptr<AudioSource> capture(const QString &speaker, PreferencesStore &prefs);
};

// Makes the source of one side for a session; the program's default is AudioSource::capture.
using AudioSourceFactory = std::function<std::unique_ptr<AudioSource>(const QString &speaker)>;

} // namespace pevrix
