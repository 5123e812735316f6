/*
 * Turns a microphone stream into a smoothed meter level for the GUI. Samples are gathered into
 * fixed blocks on the recorder's thread, and each full block's level is posted to this object's
 * thread, where the published state changes and signals go out. Start answers and stream losses
 * take the same queued route. Each posted call carries the run number it was created under, and
 * stop() advances that number, so calls still queued from an earlier run do nothing.
 */
#include "MicTester.h"

#include "platform/PreferencesStore.h"
#include "platform/PulseRecorder.h"
#include "platform/SystemLog.h"
#include "store/AppSettings.h"

#include <QCoreApplication>
#include <cmath>

namespace pevrix {

MicTester::MicTester(PreferencesStore &preferences, QObject *parent)
    : QObject(parent)
    , m_preferences(preferences)
    , m_timeoutMs(PulseRecorder::defaultTimeoutMs) {
    m_block.reserve(blockFrames);
}

MicTester::~MicTester() {
    // Stops only the recorder; stop() would also emit change signals during destruction.
    if (m_recorder) m_recorder->stop();
}

void MicTester::start() {
    stop();
    setError(QString());
    // Taken after stop() has advanced the counter, so the callbacks below match this run until the
    // next stop().
    const quint64 run = m_run;
    auto options = PulseRecorder::Options::forMicrophone(AppSettings(m_preferences).micDeviceUID(),
                                                         QStringLiteral("Microphone test"));
    options.blockFrames = quint32(blockFrames); // one meter step per block
    options.timeoutMs = m_timeoutMs;
    m_recorder = std::make_unique<PulseRecorder>(options);
    m_block.clear();
    m_recorder->onSamples = [this, run](std::span<const float> samples) { take(samples, run); };
    m_recorder->onLost = [this, run](const QString &reason, bool resumed) {
        SystemLog::write("microphone test stream stopped: " + reason + (resumed ? " (reconnected)" : ""));
        // A reconnected stream keeps the run and its meter going; only a final loss ends it.
        if (resumed) return;
        QMetaObject::invokeMethod(
            this,
            [this, run] {
                if (run != m_run) return;
                stop();
                setError(QStringLiteral("The microphone was disconnected."));
            },
            Qt::QueuedConnection);
    };
    m_recorder->start([this, run](std::optional<Pulse::Failure> failure) {
        QString error;
        if (failure) {
            switch (failure->kind) {
            case Pulse::Failure::Kind::NoServer:
                error = QStringLiteral("No sound server is running, so the microphone can't be tested.");
                break;
            case Pulse::Failure::Kind::NoDevice:
                error = QStringLiteral("This microphone isn't sending any audio.");
                break;
            case Pulse::Failure::Kind::Stream:
                error = "Couldn't start the microphone: " + failure->detail;
                break;
            }
        }
        QMetaObject::invokeMethod(
            this,
            [this, run, failed = failure.has_value(), error] {
                if (run != m_run) return;
                if (failed) {
                    // Ends the run before the error is published, so listeners to the error
                    // already see the meter stopped.
                    stop();
                    setError(error);
                    return;
                }
                setRunning(true);
            },
            Qt::QueuedConnection);
    });
}

void MicTester::stop() {
    ++m_run;
    if (m_recorder) m_recorder->stop(); // no level arrives from it after this
    m_recorder.reset();
    setRunning(false);
    setLevel(0);
}

// Carries an incomplete block over to the next call: 1500 samples arriving on an empty block
// publish one level from 1024 and leave 476 waiting.
void MicTester::take(std::span<const float> samples, quint64 run) {
    while (!samples.empty()) {
        const size_t n = std::min(samples.size(), blockFrames - m_block.size());
        m_block.insert(m_block.end(), samples.begin(), samples.begin() + qsizetype(n));
        samples = samples.subspan(n);
        if (m_block.size() < blockFrames) return;
        const double value = levelOf(m_block);
        m_block.clear();
        QMetaObject::invokeMethod(
            this,
            [this, value, run] {
                // Smoothing happens here because m_level belongs to this thread; blocks handled
                // before the start is confirmed are dropped.
                if (run == m_run && m_running) setLevel(nextLevel(m_level, value));
            },
            Qt::QueuedConnection);
    }
}

double MicTester::levelOf(std::span<const float> samples) {
    if (samples.empty()) return 0;
    float sum = 0;
    for (float x : samples)
        sum += x * x;
    const float rms = std::sqrt(sum / float(samples.size()));
    // The floor keeps log10 away from zero on silence. An RMS of 0.1 is -20 dB, giving (-20 + 55)
    // / 50 = 0.7.
    const double value = (20 * std::log10(std::max(double(rms), 0.000001)) + 55) / 50;
    return std::clamp(value, 0.0, 1.0);
}

void MicTester::setRunning(bool running) {
    if (m_running == running) return;
    m_running = running;
    emit runningChanged();
    emit changed();
}

void MicTester::setLevel(double level) {
    if (m_level == level) return;
    m_level = level;
    emit levelChanged();
    emit changed();
}

void MicTester::setError(const QString &error) {
    if (m_error == error) return;
    m_error = error;
    emit errorChanged();
    emit changed();
}

} // namespace pevrix
