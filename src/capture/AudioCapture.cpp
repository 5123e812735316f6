/*
 * Runs one record stream at a time and turns its outcome into messages for the user. start() opens
 * a fresh recorder whose answer and losses are queued to this object's thread, while the samples
 * go straight to onSamples. stop() raises the run number, and a queued answer or loss from an
 * older run is dropped when it arrives.
 */
#include "AudioCapture.h"

#include "platform/PulseRecorder.h"
#include "platform/SystemLog.h"

namespace pevrix {

AudioCapture::AudioCapture(Words words, QObject *parent)
    : QObject(parent)
    , m_words(std::move(words))
    , m_timeoutMs(PulseRecorder::defaultTimeoutMs) {}

AudioCapture::~AudioCapture() {
    stop();
}

void AudioCapture::start(Started started) {
    stop();
    const quint64 run = m_run;
    m_recorder = makeRecorder(m_timeoutMs);
    m_recorder->onSamples = onSamples;
    m_recorder->onLost = [this, run](const QString &reason, bool resumed) {
        // The sound server's own words ("Entity killed") are for the log; the user reads ours.
        SystemLog::write(m_words.logName + " stream stopped: " + reason + (resumed ? " (reconnected)" : ""));
        const QString message =
            m_words.noun + (resumed ? QStringLiteral(" was interrupted and has reconnected.")
                                    : QStringLiteral(" was disconnected."));
        QMetaObject::invokeMethod(
            this,
            [this, run, message, resumed] {
                // m_run is compared here, on the object's own thread, so the recorder's callback
                // itself never touches it.
                if (run == m_run && onStreamLost) onStreamLost(message, resumed);
            },
            Qt::QueuedConnection);
    };
    m_recorder->start([this, run, started = std::move(started)](std::optional<Pulse::Failure> failure) {
        std::optional<APIError> error;
        if (failure) {
            QString text;
            switch (failure->kind) {
            case Pulse::Failure::Kind::NoServer:
                text = m_words.noServer;
                break;
            case Pulse::Failure::Kind::NoDevice:
                text = m_words.noDevice;
                break;
            case Pulse::Failure::Kind::Stream:
                text = m_words.noStream;
                break;
            }
            // The full stop is added after the detail: "No answer" with the detail "timeout"
            // becomes "No answer (timeout)."
            if (!failure->detail.isEmpty()) text += " (" + failure->detail + ")";
            error = APIError{QStringLiteral("audio"), text + "."};
        }
        QMetaObject::invokeMethod(
            this,
            [this, run, error, started] {
                if (run != m_run) return;
                // Stops before reporting, so a new start() made from `started` is not undone.
                if (error) stop();
                if (started) started(error);
            },
            Qt::QueuedConnection);
    });
}

void AudioCapture::stop() {
    // Raised even without a recorder, so an answer already queued is dropped.
    ++m_run;
    if (!m_recorder) return;
    m_recorder->stop(); // no callback after this
    m_recorder.reset();
}

QString AudioCapture::sourceName() const {
    return m_recorder ? m_recorder->sourceName() : QString();
}

} // namespace pevrix
