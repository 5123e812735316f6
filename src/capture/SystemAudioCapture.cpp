/*
 * Gives the shared capture base its wording for system audio and a recorder that listens to the
 * output monitor.
 */
#include "SystemAudioCapture.h"

#include "platform/PulseRecorder.h"

namespace pevrix {

SystemAudioCapture::SystemAudioCapture(QObject *parent)
    : AudioCapture({QStringLiteral("system audio"), QStringLiteral("System audio"),
                    QStringLiteral("No sound server is running, so system audio can't be captured"),
                    QStringLiteral("There is no sound output device whose audio could be captured"),
                    QStringLiteral("Couldn't capture system audio")},
                   parent) {}

std::unique_ptr<PulseRecorder> SystemAudioCapture::makeRecorder(int timeoutMs) const {
    auto options = PulseRecorder::Options::forOutputMonitor(QStringLiteral("System audio"));
    // The time-out is the caller's choice for each recorder, so it replaces whatever the preset
    // holds; the caller owns the result.
    options.timeoutMs = timeoutMs;
    return std::make_unique<PulseRecorder>(options);
}

} // namespace pevrix
