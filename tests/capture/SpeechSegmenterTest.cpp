// The segmenter on synthetic signals: steady tones stand for speech, zeros for silence.
#include "capture/SpeechSegmenter.h"

#include "WaitFor.h"

#include <QMutex>
#include <QSemaphore>
#include <QThread>
#include <QtEndian>
#include <atomic>
#include <cmath>
#include <gtest/gtest.h>
#include <thread>
#include <vector>

using namespace pevrix;
using pevrix::test::waitFor;

namespace {

// A constant signal has an RMS equal to its level, which makes the voice decision exact.
std::vector<float> level(size_t count, float value) {
    return std::vector<float>(count, value);
}
std::vector<float> speech(size_t count) {
    return level(count, 0.1f);
}
std::vector<float> silence(size_t count) {
    return level(count, 0.0f);
}

struct Clip {
    QByteArray wav;
    QDateTime start;
    size_t samples() const { return size_t(wav.size() - 44) / 2; }
};

// Collects the clips the segmenter hands over on its worker.
class Clips {
public:
    SpeechSegmenter::SegmentHandler handler() {
        return [this](const QByteArray &wav, const QDateTime &start) {
            QMutexLocker lock(&m_mutex);
            m_clips.push_back({wav, start});
        };
    }
    std::vector<Clip> waitForCount(size_t n) {
        waitFor([&] { return count() >= n; }, 5000);
        return all();
    }
    std::vector<Clip> all() {
        QMutexLocker lock(&m_mutex);
        return m_clips;
    }
    size_t count() {
        QMutexLocker lock(&m_mutex);
        return m_clips.size();
    }

private:
    QMutex m_mutex;
    std::vector<Clip> m_clips;
};

void feed(SpeechSegmenter &s, const std::vector<float> &samples, size_t block = 1600) {
    for (size_t at = 0; at < samples.size(); at += block)
        s.append(std::span(samples).subspan(at, std::min(block, samples.size() - at)));
}

} // namespace

// Each clip is stamped with the clock's time at the call that carried its first voiced frame.
TEST(SpeechSegmenter, SteadySpeechIsCutAtTheMaximumLengthAndGoesOnInANewClip) {
    Clips clips;
    const QDateTime t0 = QDateTime::fromString("2024-05-06T07:08:09Z", Qt::ISODate);
    QDateTime now = t0;
    SpeechSegmenter s(clips.handler(), [&now] { return now; });
    // 10 s in calls of 4800 samples (10 frames), each call 300 ms later on the clock. The first
    // clip passes the maximum at its 267th frame, in call 26; the second begins in that call.
    const auto audio = speech(160000);
    for (size_t call = 0; call * 4800 < audio.size(); ++call) {
        now = t0.addMSecs(qint64(300 * call));
        s.append(std::span(audio).subspan(call * 4800, std::min<size_t>(4800, audio.size() - call * 4800)));
    }
    s.finish();
    const auto got = clips.all();
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0].samples(), 267u * SpeechSegmenter::frameLength);
    EXPECT_EQ(got[0].samples() + got[1].samples(), 160000u);
    EXPECT_EQ(got[0].start, t0);
    EXPECT_EQ(got[1].start, t0.addMSecs(300 * 26));
}

// A consumer slower than the speech holds up neither capture nor order: clips wait their turn,
// reach it one at a time in the order they were cut, and finish() returns when the last one has.
TEST(SpeechSegmenter, ClipsReachASlowConsumerOneAtATimeInOrderAndFinishWaitsForThem) {
    QSemaphore gate;
    std::atomic<int> inside{0}, overlaps{0};
    std::vector<size_t> order;
    SpeechSegmenter s([&](const QByteArray &wav, const QDateTime &) {
        if (++inside > 1) ++overlaps;
        gate.acquire();
        order.push_back(size_t(wav.size() - 44) / 2);
        --inside;
    });
    // Clips of 1, 2, 3 and 4 half-seconds of speech, each ended by silence; the last by finish().
    for (size_t n = 1; n <= 4; ++n) {
        feed(s, speech(n * 8000));
        if (n < 4) feed(s, silence(9600));
    }
    EXPECT_TRUE(order.empty()) << "capture waited for the consumer";
    std::thread opener([&gate] {
        // Opens the gate once finish() is (most likely) waiting; finish must wait either way.
        QThread::msleep(50);
        gate.release(4);
    });
    s.finish();
    const std::vector<size_t> handed = order;
    opener.join();
    ASSERT_EQ(handed.size(), 4u) << "finish() returned before the last clip was handed over";
    for (size_t n = 1; n <= 4; ++n) {
        // Silence in calls of 1600 passes 8000 samples with the first frame of its sixth call.
        const size_t trailing = n < 4 ? 8480 : 0;
        EXPECT_EQ(handed[n - 1], n * 8000 + trailing) << n;
    }
    EXPECT_EQ(overlaps, 0);
}

// The owner's callbacks may use the segmenter: none is called with its lock held.
TEST(SpeechSegmenter, CallbacksMayCallBackIntoTheSegmenter) {
    SpeechSegmenter *self = nullptr;
    int pausedSeenInClip = -1;
    SpeechSegmenter s([&](const QByteArray &, const QDateTime &) { pausedSeenInClip = self->paused(); });
    self = &s;
    int activity = 0;
    s.suppress = [&] { return s.paused(); };
    s.onActivity = [&] {
        if (++activity == 20) s.setPaused(true); // the echo gate, say: drops the rest of the clip
    };
    feed(s, speech(16000));
    EXPECT_EQ(activity, 20);
    EXPECT_TRUE(s.paused());
    s.setPaused(false);
    s.append(speech(6400));
    s.finish();
    EXPECT_EQ(pausedSeenInClip, 0);
}

TEST(SpeechSegmenter, ShortSpeechIsDroppedAndLongEnoughSpeechEndsAfterHalfASecondOfSilence) {
    {
        Clips clips;
        SpeechSegmenter s(clips.handler());
        feed(s, speech(4800)); // 0.3 s
        feed(s, silence(9600));
        s.finish();
        EXPECT_EQ(clips.count(), 0u);
    }
    // The real clock by default: the start lies within the call that carried the speech.
    Clips clips;
    SpeechSegmenter s(clips.handler());
    feed(s, silence(4800));
    const QDateTime before = QDateTime::currentDateTimeUtc();
    s.append(speech(8000)); // 0.5 s in one call
    const QDateTime after = QDateTime::currentDateTimeUtc();
    feed(s, silence(16000));
    const auto got = clips.waitForCount(1);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_GE(got[0].samples(), 8000u + 8001u);
    EXPECT_LE(got[0].samples(), 8000u + 8480u);
    EXPECT_GE(got[0].start, before);
    EXPECT_LE(got[0].start, after);
    s.finish();
    EXPECT_EQ(clips.count(), 1u);
}

TEST(SpeechSegmenter, SilenceAloneNeverMakesAClip) {
    Clips clips;
    SpeechSegmenter s(clips.handler());
    feed(s, silence(160000));
    s.finish();
    EXPECT_EQ(clips.count(), 0u);
}

TEST(SpeechSegmenter, AFrameExactlyAtTheThresholdIsUnvoiced) {
    // One peak among 479 zeros whose frame RMS, in 32-bit floats, is exactly the threshold.
    const float peak = 0x1.66f49ap-3f;
    int activity = 0;
    SpeechSegmenter s([](const QByteArray &, const QDateTime &) {});
    s.onActivity = [&] { ++activity; };
    auto frame = silence(SpeechSegmenter::frameLength);
    frame[0] = peak;
    s.append(frame);
    EXPECT_EQ(activity, 0);
    frame[0] = std::nextafter(peak, 1.0f);
    s.append(frame);
    EXPECT_EQ(activity, 1);
}

TEST(SpeechSegmenter, SuppressedFramesCountAsSilenceWithoutActivity) {
    Clips clips;
    SpeechSegmenter s(clips.handler());
    int activity = 0;
    bool veto = true;
    s.suppress = [&] { return veto; };
    s.onActivity = [&] { ++activity; };
    feed(s, speech(32000));
    s.finish();
    EXPECT_EQ(activity, 0);
    EXPECT_EQ(clips.count(), 0u);

    veto = false;
    s.append(speech(960));
    EXPECT_EQ(activity, 2);
}

TEST(SpeechSegmenter, PausingDropsTheClipInProgress) {
    Clips clips;
    SpeechSegmenter s(clips.handler());
    feed(s, speech(16000));
    s.setPaused(true);
    s.append(speech(480));
    EXPECT_TRUE(s.paused());
    s.setPaused(false);
    s.finish(); // nothing left to send
    feed(s, silence(16000));
    s.finish();
    EXPECT_EQ(clips.count(), 0u);
}

// A call's last frame is often short: it counts by its real length, so 6400 samples in one call
// (13 whole frames and 160 more) are exactly the minimum.
TEST(SpeechSegmenter, FinishKeepsAClipWithTheMinimumSpeechCountedByRealLength) {
    struct Case {
        size_t voiced;
        size_t clips;
    };
    for (auto c : {Case{6399, 0}, Case{6400, 1}}) {
        Clips clips;
        SpeechSegmenter s(clips.handler());
        s.append(speech(c.voiced));
        s.finish();
        const auto got = clips.all();
        EXPECT_EQ(got.size(), c.clips) << c.voiced;
        if (!got.empty()) {
            EXPECT_EQ(got[0].samples(), c.voiced);
        }
    }
}

TEST(SpeechSegmenter, AShortLastFrameIsJudgedByItsOwnLevel) {
    // 20 samples at 0.01: voiced over 20 samples, though far below the threshold over 480.
    int activity = 0;
    SpeechSegmenter s([](const QByteArray &, const QDateTime &) {});
    s.onActivity = [&] { ++activity; };
    s.append(level(20, 0.01f));
    EXPECT_EQ(activity, 1);
}

TEST(SpeechSegmenter, ShortSilentFramesEndTheClipByTheirRealLength) {
    Clips clips;
    SpeechSegmenter s(clips.handler());
    s.append(speech(6400));
    // 8000 silent samples in calls of 100 are exactly the limit; one more sample decides the clip
    // (cut any earlier, the clip would be shorter and the last sample would start nothing).
    feed(s, silence(8000), 100);
    s.append(silence(1));
    s.finish();
    const auto got = clips.all();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].samples(), 6400u + 8001u);
}

TEST(SpeechSegmenter, WavWritesTheHeaderAndClampedSamples) {
    const std::vector<float> x{1.5f, -2.0f, 0.5f, -0.5f, std::nanf(""), -1.0f};
    const QByteArray w = SpeechSegmenter::wav(x, 16000);
    ASSERT_EQ(w.size(), 44 + 12);
    const auto *d = reinterpret_cast<const uchar *>(w.constData());
    EXPECT_EQ(w.left(4), "RIFF");
    EXPECT_EQ(qFromLittleEndian<quint32>(d + 4), 36u + 12u);
    EXPECT_EQ(w.mid(8, 8), "WAVEfmt ");
    EXPECT_EQ(qFromLittleEndian<quint32>(d + 16), 16u);
    EXPECT_EQ(qFromLittleEndian<quint16>(d + 20), 1u);
    EXPECT_EQ(qFromLittleEndian<quint16>(d + 22), 1u);
    EXPECT_EQ(qFromLittleEndian<quint32>(d + 24), 16000u);
    EXPECT_EQ(qFromLittleEndian<quint32>(d + 28), 32000u);
    EXPECT_EQ(qFromLittleEndian<quint16>(d + 32), 2u);
    EXPECT_EQ(qFromLittleEndian<quint16>(d + 34), 16u);
    EXPECT_EQ(w.mid(36, 4), "data");
    EXPECT_EQ(qFromLittleEndian<quint32>(d + 40), 12u);
    const std::vector<qint16> want{32767, -32767, 16383, -16383, 32767, -32767};
    for (size_t i = 0; i < want.size(); ++i)
        EXPECT_EQ(qFromLittleEndian<qint16>(d + 44 + 2 * i), want[i]) << i;
}

TEST(SpeechSegmenter, ResampleInterpolatesLinearly) {
    std::vector<float> x(48);
    for (size_t i = 0; i < x.size(); ++i)
        x[i] = float(i);
    const auto down = SpeechSegmenter::resample(x, 48000, 16000);
    ASSERT_EQ(down.size(), 16u);
    for (size_t i = 0; i < down.size(); ++i)
        EXPECT_EQ(down[i], x[3 * i]) << i;

    EXPECT_EQ(SpeechSegmenter::resample(x, 16000, 16000), x);
    EXPECT_EQ(SpeechSegmenter::resample(x, 0, 16000), x);
    EXPECT_TRUE(SpeechSegmenter::resample(std::vector<float>{}, 48000, 16000).empty());
    EXPECT_TRUE(SpeechSegmenter::resample(std::vector<float>{1.0f}, 48000, 16000).empty());

    const auto up = SpeechSegmenter::resample(std::vector<float>{0.0f, 1.0f}, 8000, 16000);
    EXPECT_EQ(up, (std::vector<float>{0.0f, 0.5f, 1.0f, 1.0f}));
}
