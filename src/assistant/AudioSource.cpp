/*
 * Wraps the microphone or the system capture, picked by speaker name, in one interface: the
 * wrapper owns the capture and passes start and stop on to it.
 */
#include "AudioSource.h"

#include "capture/MicCapture.h"
#include "capture/SystemAudioCapture.h"

namespace pevrix {

namespace {

class CaptureSource : public AudioSource {
public:
    explicit CaptureSource(std::unique_ptr<AudioCapture> capture)
        : m_capture(std::move(capture)) {}

    void start(Started started) override {
        // The capture gets copies here, so a callback set after start() would not reach it.
        m_capture->onSamples = onSamples;
        m_capture->onStreamLost = onStreamLost;
        m_capture->start(std::move(started));
    }
    void stop() override { m_capture->stop(); }

private:
    std::unique_ptr<AudioCapture> m_capture;
};

} // namespace

std::unique_ptr<AudioSource> AudioSource::capture(const QString &speaker, PreferencesStore &prefs) {
    // Any name but exactly "You" records the system sound.
    if (speaker == u"You") return std::make_unique<CaptureSource>(std::make_unique<MicCapture>(prefs));
    return std::make_unique<CaptureSource>(std::make_unique<SystemAudioCapture>());
}

} // namespace pevrix
