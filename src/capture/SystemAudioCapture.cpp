#include "SystemAudioCapture.h"

#include "platform/PulseRecorder.h"
#include "platform/SystemLog.h"

namespace pevrix {

SystemAudioCapture::SystemAudioCapture(QObject *parent)
    : QObject(parent) {}

SystemAudioCapture::~SystemAudioCapture() {
    stop();
}

std::optional<APIError> SystemAudioCapture::start() {
    stop();
    m_recorder = std::make_unique<PulseRecorder>(
        PulseRecorder::Options::forOutputMonitor(QStringLiteral("System audio")));
    m_recorder->onSamples = onSamples;
    m_recorder->onLost = [this](const QString &reason, bool resumed) {
        SystemLog::write("system audio stream stopped: " + reason + (resumed ? " (reconnected)" : ""));
        const QString message = resumed ? "System audio was interrupted and has reconnected (" + reason + ")."
                                        : "System audio stopped: " + reason + ".";
        // Dropped when this object is gone by then.
        QMetaObject::invokeMethod(
            this,
            [this, message, resumed] {
                if (onStreamLost) onStreamLost(message, resumed);
            },
            Qt::QueuedConnection);
    };
    const auto failure = m_recorder->start();
    if (!failure) return std::nullopt;
    m_recorder.reset();
    switch (failure->kind) {
    case Pulse::Failure::Kind::NoServer:
        return APIError{QStringLiteral("audio"),
                        "No sound server is running, so system audio can't be captured (" + failure->detail +
                            ")."};
    case Pulse::Failure::Kind::NoDevice:
        return APIError{QStringLiteral("audio"),
                        "There is no sound output device whose audio could be captured (" + failure->detail +
                            ")."};
    case Pulse::Failure::Kind::Stream:
        break;
    }
    return APIError{QStringLiteral("audio"), "Couldn't capture system audio (" + failure->detail + ")."};
}

void SystemAudioCapture::stop() {
    if (m_recorder) m_recorder->stop();
}

QString SystemAudioCapture::sourceName() const {
    return m_recorder ? m_recorder->sourceName() : QString();
}

} // namespace pevrix
