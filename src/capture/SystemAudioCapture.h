#pragma once

#include "capture/AudioCapture.h"

namespace pevrix {

// What the computer plays (the other side of a call) as 16 kHz mono samples: the monitor of the
// default output device, following that device when the user picks another one. The program's
// own sound can't be left out here; Pevrix plays none.
class SystemAudioCapture : public AudioCapture {
    Q_OBJECT
public:
    explicit SystemAudioCapture(QObject *parent = nullptr);

private:
    std::unique_ptr<PulseRecorder> makeRecorder(int timeoutMs) const override;
};

} // namespace pevrix
