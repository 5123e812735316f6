#pragma once

#include "capture/AudioCapture.h"

namespace pevrix {

class PreferencesStore;

// The listening session's microphone side: records the chosen input ("micDeviceUID" when it names
// an input, else the default input; never a monitor of an output) as 16 kHz mono samples. With no
// input at all, start() answers "No microphone input available.". Built, started once, stopped
// once, dropped.
class MicCapture : public AudioCapture {
    Q_OBJECT
public:
    explicit MicCapture(PreferencesStore &preferences, QObject *parent = nullptr);

private:
    std::unique_ptr<PulseRecorder> makeRecorder(int timeoutMs) const override;

    PreferencesStore &m_preferences;
};

} // namespace pevrix
