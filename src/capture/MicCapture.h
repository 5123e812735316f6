#pragma once

#include "service/APIError.h"

#include <functional>
#include <memory>
#include <optional>
#include <span>

namespace pevrix {

class PulseRecorder;

// The listening session's microphone side: records the chosen input ("micDeviceUID", else the
// default source) as 16 kHz mono samples. Built, started once, stopped once, dropped.
class MicCapture {
public:
    MicCapture();
    ~MicCapture(); // stops
    MicCapture(const MicCapture &) = delete;
    MicCapture &operator=(const MicCapture &) = delete;

    // Every block of samples, on the capture's own thread. Set before start().
    std::function<void(std::span<const float>)> onSamples;

    // Blocks until the microphone records; an APIError "audio" when it cannot.
    std::optional<APIError> start();
    void stop();

    // The source being recorded ("" before start()).
    QString sourceName() const;

private:
    std::unique_ptr<PulseRecorder> m_recorder;
};

} // namespace pevrix
