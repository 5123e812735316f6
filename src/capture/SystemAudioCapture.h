#pragma once

#include "service/APIError.h"

#include <QObject>
#include <functional>
#include <memory>
#include <optional>
#include <span>

namespace pevrix {

class PulseRecorder;

// What the computer plays (the other side of a call) as 16 kHz mono samples: the monitor of the
// default output device, following that device when the user picks another one. The program's
// own sound can't be left out here; Pevrix plays none.
class SystemAudioCapture : public QObject {
    Q_OBJECT
public:
    explicit SystemAudioCapture(QObject *parent = nullptr);
    ~SystemAudioCapture() override; // stops

    // Every block of samples, on the capture's own thread ("pevrix.system-audio"). Set before start().
    std::function<void(std::span<const float>)> onSamples;
    // The stream died during the session: a sentence for the user, and whether the one reconnect
    // brought it back. On this object's thread.
    std::function<void(const QString &message, bool resumed)> onStreamLost;

    // Blocks until the stream records (with a time-out); an APIError "audio" when it cannot.
    std::optional<APIError> start();
    // Never fails; harmless when not started or already stopped.
    void stop();

    // The monitor source being recorded ("" before start()).
    QString sourceName() const;

private:
    std::unique_ptr<PulseRecorder> m_recorder;
};

} // namespace pevrix
