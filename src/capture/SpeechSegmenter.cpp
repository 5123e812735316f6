#include "SpeechSegmenter.h"

#include <QThreadPool>
#include <QtEndian>
#include <algorithm>
#include <cmath>

namespace pevrix {

SpeechSegmenter::SpeechSegmenter(SegmentHandler onSegment)
    : m_segmentStart(QDateTime::currentDateTimeUtc())
    , m_onSegment(std::move(onSegment)) {
    // A clip never holds more than this, so a steady conversation never grows the buffer.
    m_buffer.reserve(maximumClip + frameLength);
}

void SpeechSegmenter::append(std::span<const float> samples) {
    QMutexLocker lock(&m_lock);
    if (m_paused) {
        reset();
        return;
    }
    for (size_t at = 0; at < samples.size(); at += frameLength)
        takeFrame(samples.subspan(at, std::min<size_t>(frameLength, samples.size() - at)));
}

void SpeechSegmenter::takeFrame(std::span<const float> frame) {
    // A short last frame counts by its real length, in the level and in the counters alike.
    const auto length = qint64(frame.size());
    float sum = 0;
    for (float x : frame)
        sum += x * x;
    const float level = std::sqrt(sum / float(length));

    bool voiced = level > threshold;
    if (voiced && suppress && suppress()) voiced = false;
    if (voiced && onActivity) onActivity();

    if (m_buffer.empty()) {
        if (!voiced) return;
        m_segmentStart = QDateTime::currentDateTimeUtc();
    }
    m_buffer.insert(m_buffer.end(), frame.begin(), frame.end());
    if (voiced) {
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
    QMutexLocker lock(&m_lock);
    if (!m_buffer.empty() && m_speechSamples >= minimumSpeech)
        flush();
    else
        reset();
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
    // A slow consumer must never hold up capture: hand the clip over and return.
    QThreadPool::globalInstance()->start([handler = m_onSegment, clip, start] {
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
