#include "SpeechSegmenter.h"

#include <QtEndian>
#include <algorithm>
#include <array>
#include <cmath>
#include <optional>

namespace pevrix {

SpeechSegmenter::SpeechSegmenter(SegmentHandler onSegment, Clock clock)
    : m_onSegment(std::move(onSegment))
    , m_clock(std::move(clock)) {
    m_segmentStart = m_clock();
    // A clip never holds more than this, so a steady conversation never grows the buffer.
    m_buffer.reserve(maximumClip + frameLength);
    m_handOver.setMaxThreadCount(1);
}

SpeechSegmenter::~SpeechSegmenter() {
    m_handOver.waitForDone();
}

void SpeechSegmenter::append(std::span<const float> samples) {
    // Frames are judged a run at a time outside the lock, so the owner's callbacks may take locks
    // of their own; the run then joins the clip under one lock.
    constexpr size_t runFrames = 64;
    std::array<bool, runFrames> voicedFrames;
    // The clock is read once per call, outside the lock, when a clip first starts in it.
    std::optional<QDateTime> now;
    while (!samples.empty()) {
        if (m_paused.load(std::memory_order_relaxed)) {
            QMutexLocker lock(&m_lock);
            return reset();
        }
        const size_t frames = std::min(runFrames, (samples.size() + frameLength - 1) / frameLength);
        auto frame = [&samples](size_t i) {
            const size_t at = i * frameLength;
            return samples.subspan(at, std::min<size_t>(frameLength, samples.size() - at));
        };
        for (size_t i = 0; i < frames; ++i)
            voicedFrames[i] = voiced(frame(i));
        size_t taken = 0;
        while (taken < frames) {
            QMutexLocker lock(&m_lock);
            if (m_paused) return reset();
            for (; taken < frames; ++taken) {
                if (voicedFrames[taken] && m_buffer.empty() && !now) break;
                takeFrame(frame(taken), voicedFrames[taken], now ? &*now : nullptr);
            }
            if (taken == frames) break;
            lock.unlock();
            now = m_clock();
        }
        samples = samples.subspan(std::min(samples.size(), frames * frameLength));
    }
}

bool SpeechSegmenter::voiced(std::span<const float> frame) const {
    // A short last frame counts by its real length, in the level and in the counters alike.
    float sum = 0;
    for (float x : frame)
        sum += x * x;
    const float level = std::sqrt(sum / float(frame.size()));
    if (!(level > threshold)) return false;
    if (suppress && suppress()) return false;
    if (onActivity) onActivity();
    return true;
}

void SpeechSegmenter::takeFrame(std::span<const float> frame, bool isVoiced, const QDateTime *now) {
    const auto length = qint64(frame.size());
    if (m_buffer.empty()) {
        if (!isVoiced) return;
        m_segmentStart = *now;
    }
    m_buffer.insert(m_buffer.end(), frame.begin(), frame.end());
    if (isVoiced) {
        m_speechSamples += length;
        m_silenceSamples = 0;
        if (m_buffer.size() > size_t(maximumClip)) flush();
        return;
    }
    m_silenceSamples += length;
    if (m_buffer.size() > size_t(maximumClip))
        flush();
    else if (m_silenceSamples > endOfSpeech) {
        if (m_speechSamples < minimumSpeech)
            reset();
        else
            flush();
    }
}

void SpeechSegmenter::finish() {
    {
        QMutexLocker lock(&m_lock);
        if (!m_buffer.empty() && m_speechSamples >= minimumSpeech)
            flush();
        else
            reset();
    }
    m_handOver.waitForDone();
}

bool SpeechSegmenter::paused() const {
    QMutexLocker lock(&m_lock);
    return m_paused;
}

void SpeechSegmenter::setPaused(bool paused) {
    QMutexLocker lock(&m_lock);
    m_paused = paused;
}

void SpeechSegmenter::reset() {
    m_buffer.clear(); // keeps its storage
    m_speechSamples = 0;
    m_silenceSamples = 0;
}

void SpeechSegmenter::flush() {
    const QByteArray clip = wav(m_buffer, clipRate);
    const QDateTime start = m_segmentStart;
    reset();
    // Queued under the lock, so clips leave in the order they were cut; the handler runs later,
    // on the worker, without the lock.
    m_handOver.start([handler = m_onSegment, clip, start] {
        if (handler) handler(clip, start);
    });
}

QByteArray SpeechSegmenter::wav(std::span<const float> samples, quint32 rate) {
    const auto dataSize = quint32(samples.size() * 2);
    QByteArray out(qsizetype(44 + dataSize), Qt::Uninitialized);
    char *p = out.data();
    auto text = [&p](const char *four) {
        std::copy(four, four + 4, p);
        p += 4;
    };
    auto u32 = [&p](quint32 v) {
        qToLittleEndian(v, p);
        p += 4;
    };
    auto u16 = [&p](quint16 v) {
        qToLittleEndian(v, p);
        p += 2;
    };
    text("RIFF");
    u32(36 + dataSize);
    text("WAVE");
    text("fmt ");
    u32(16);
    u16(1); // PCM
    u16(1); // channels
    u32(rate);
    u32(rate * 2);
    u16(2);
    u16(16);
    text("data");
    u32(dataSize);
    for (float x : samples) {
        // Not-a-number fails every comparison and so lands on full scale, like 1 and above.
        const qint16 v = x < 1 ? qint16(std::max(x, -1.0f) * 32767.0f) : qint16(32767);
        qToLittleEndian(v, p);
        p += 2;
    }
    return out;
}

std::vector<float> SpeechSegmenter::resample(std::span<const float> samples, double from, double to) {
    if (from <= 0 || from == to || samples.empty()) return {samples.begin(), samples.end()};
    if (!(to > 0)) return {};
    const double ratio = from / to;
    const auto count = size_t(double(samples.size()) / ratio);
    const size_t last = samples.size() - 1;
    std::vector<float> out(count);
    for (size_t i = 0; i < count; ++i) {
        const double p = ratio * double(i);
        const auto k = size_t(p);
        const float a = samples[std::min(k, last)];
        const float b = samples[std::min(k + 1, last)];
        out[i] = a + (b - a) * float(p - double(k));
    }
    return out;
}

} // namespace pevrix
