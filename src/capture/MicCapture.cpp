#include "MicCapture.h"

#include "capture/AudioDevices.h"
#include "platform/PulseRecorder.h"
#include "platform/SystemLog.h"
#include "store/AppSettings.h"
#include "platform/PreferencesStore.h"

namespace pevrix {

MicCapture::MicCapture() = default;

MicCapture::~MicCapture() {
    stop();
}

std::optional<APIError> MicCapture::start() {
    stop();
    // The device is chosen before the stream is opened; an unknown one means the default.
    const QString source = AudioDevices::select(AppSettings(PreferencesStore::standard()).micDeviceUID());
    m_recorder = std::make_unique<PulseRecorder>(
        PulseRecorder::Options::forSource(source, QStringLiteral("Microphone")));
    m_recorder->onSamples = onSamples;
    m_recorder->onLost = [](const QString &reason, bool resumed) {
        SystemLog::write("microphone stream stopped: " + reason + (resumed ? " (reconnected)" : ""));
    };
    if (const auto failure = m_recorder->start()) {
        m_recorder.reset();
        const QString detail = failure->kind == Pulse::Failure::Kind::NoServer
                                   ? QStringLiteral("the sound server does not answer")
                                   : failure->detail;
        return APIError{QStringLiteral("audio"), "No microphone input available (" + detail + ")."};
    }
    return std::nullopt;
}

void MicCapture::stop() {
    if (m_recorder) m_recorder->stop();
}

QString MicCapture::sourceName() const {
    return m_recorder ? m_recorder->sourceName() : QString();
}

} // namespace pevrix
