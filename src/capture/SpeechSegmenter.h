#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QMutex>
#include <QThreadPool>
#include <atomic>
#include <functional>
#include <span>
#include <vector>

namespace pevrix {

// Cuts a continuous stream of 16 kHz mono samples into clips of speech. A clip starts at the first
// voiced frame, ends after half a second of silence (dropped when it holds too little speech) or
// is cut once it grows past eight seconds; each clip goes to `onSegment` as a 16-bit PCM WAV file
// with the wall-clock time its speech began. Clips are handed over one at a time, in the order
// they were cut, on the segmenter's own worker thread, so a slow consumer never holds up capture.
//
// `append` runs on the capture's thread, `finish` and `setPaused` on the owner's; one lock guards
// the clip in progress, and no callback is called with it held.
class SpeechSegmenter {
public:
    using SegmentHandler = std::function<void(const QByteArray &wav, const QDateTime &start)>;
    // The wall clock clips are stamped with; called on the capture's thread.
    using Clock = std::function<QDateTime()>;

    static constexpr int frameLength = 480;    // 30 ms, the unit of the voice decision
    static constexpr float threshold = 0.008f; // RMS above which a frame is voiced
    static constexpr int endOfSpeech = 8000;   // a silence run longer than this decides the clip
    static constexpr int minimumSpeech = 6400; // voiced samples a decided clip needs to be kept
    static constexpr int maximumClip = 128000; // a longer buffer is sent at once
    static constexpr quint32 clipRate = 16000;

    explicit SpeechSegmenter(SegmentHandler onSegment, Clock clock = &QDateTime::currentDateTimeUtc);
    ~SpeechSegmenter(); // waits until every clip cut so far was handed over
    SpeechSegmenter(const SpeechSegmenter &) = delete;
    SpeechSegmenter &operator=(const SpeechSegmenter &) = delete;

    // Asked for every frame above the threshold, on the caller's thread of `append`; true makes it
    // count as silence.
    std::function<bool()> suppress;
    // Called for every voiced frame that `suppress` let through, on the same thread.
    std::function<void()> onActivity;

    void append(std::span<const float> samples);
    // End of input: the clip in progress is sent when it holds enough speech, else dropped.
    // Returns once every clip cut so far (this one included) was handed over, so `onSegment`
    // must not wait for the thread that calls this.
    void finish();

    bool paused() const;
    // While paused every append drops its input and the clip in progress.
    void setPaused(bool paused);

    // 16-bit PCM mono WAV bytes of `samples` at `rate`.
    static QByteArray wav(std::span<const float> samples, quint32 rate);
    // Linear interpolation between neighbouring samples, without filtering.
    static std::vector<float> resample(std::span<const float> samples, double from, double to);

private:
    bool voiced(std::span<const float> frame) const;
    void reset();
    void flush();
    void takeFrame(std::span<const float> frame, bool isVoiced, const QDateTime *now); // `now` for a new clip

    mutable QMutex m_lock;
    std::vector<float> m_buffer;
    qint64 m_speechSamples = 0;
    qint64 m_silenceSamples = 0;
    QDateTime m_segmentStart;
    std::atomic<bool> m_paused = false; // written under the lock; a quick look needs none
    const SegmentHandler m_onSegment;
    const Clock m_clock;
    QThreadPool m_handOver; // one thread: clips leave in order
};

} // namespace pevrix
