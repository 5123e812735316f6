// System audio through the test environment's sound server: what is played into the default
// output "spk" is recorded from its monitor.
#include "capture/SpeechSegmenter.h"
#include "capture/SystemAudioCapture.h"

#include "AudioTestSupport.h"
#include "TempHome.h"

#include <QtEndian>

using namespace pevrix;
using namespace pevrix::test;

namespace {

// A second output device that the test makes the default; the old default comes back after.
class SecondOutput {
public:
    SecondOutput() {
        m_module = pactl({"load-module", "module-null-sink", "sink_name=spk2",
                          "sink_properties=device.description=Second-speakers"});
        pactl({"set-default-sink", "spk2"});
    }
    ~SecondOutput() {
        unplug();
        pactl({"set-default-sink", "spk"});
    }
    void unplug() {
        if (!m_module.isEmpty()) pactl({"unload-module", m_module});
        m_module.clear();
    }

private:
    QString m_module;
};

struct ClipLog {
    QMutex mutex;
    std::vector<std::pair<QByteArray, QDateTime>> clips;
    size_t count() {
        QMutexLocker lock(&mutex);
        return clips.size();
    }
};

} // namespace

TEST(SystemAudioCaptureLive, SpeechPlayedOnTheOutputBecomesAClip) {
    TempHome home;
    SpeechFile speech;
    ClipLog log;
    SpeechSegmenter segmenter([&log](const QByteArray &wav, const QDateTime &start) {
        QMutexLocker lock(&log.mutex);
        log.clips.emplace_back(wav, start);
    });
    SystemAudioCapture capture;
    capture.onSamples = [&segmenter](std::span<const float> samples) { segmenter.append(samples); };
    const auto error = startAndWait(capture);
    ASSERT_FALSE(error) << error->message.toStdString();
    EXPECT_EQ(capture.sourceName(), "spk.monitor");

    const QDateTime before = QDateTime::currentDateTimeUtc();
    Playback play(speech.path(), "spk");
    ASSERT_TRUE(waitFor([&] { return log.count() > 0; }, 20000)) << "no clip from the played speech";
    capture.stop();

    QMutexLocker lock(&log.mutex);
    const auto &[wav, start] = log.clips.front();
    ASSERT_GT(wav.size(), 44);
    const auto *d = reinterpret_cast<const uchar *>(wav.constData());
    EXPECT_EQ(wav.left(4), "RIFF");
    EXPECT_EQ(wav.mid(8, 4), "WAVE");
    EXPECT_EQ(qFromLittleEndian<quint32>(d + 4), quint32(wav.size() - 8));
    EXPECT_EQ(qFromLittleEndian<quint32>(d + 24), 16000u);
    EXPECT_EQ(qFromLittleEndian<quint32>(d + 40), quint32(wav.size() - 44));
    const double seconds = double(wav.size() - 44) / 2 / 16000;
    // At least the minimum speech plus the closing silence, at most the longest clip.
    EXPECT_GE(seconds, 0.9);
    EXPECT_LE(seconds, 128480.0 / 16000);
    EXPECT_GT(clipLevel(wav), 0.02) << "the clip is too quiet to be the speech";
    EXPECT_GE(start, before.addMSecs(-10));
    EXPECT_LE(start, QDateTime::currentDateTimeUtc());
}

TEST(SystemAudioCaptureLive, FollowsTheDefaultOutputWhenItChanges) {
    TempHome home;
    SpeechFile speech;
    Heard heard;
    SystemAudioCapture capture;
    capture.onSamples = [&heard](std::span<const float> samples) { heard.add(samples); };
    ASSERT_FALSE(startAndWait(capture));
    ASSERT_EQ(capture.sourceName(), "spk.monitor");

    SecondOutput second;
    ASSERT_TRUE(waitFor([&] { return capture.sourceName() == "spk2.monitor"; }, 10000))
        << "still on " << capture.sourceName().toStdString();
    heard.clear();
    Playback play(speech.path(), "spk2");
    EXPECT_TRUE(waitFor([&] { return heard.peak() > 0.1f; }, 20000)) << "peak " << heard.peak();
    capture.stop();
}

// Unplugging the output device ends the stream on its monitor: the owner is told, and the one
// reconnect lands on the new default output.
TEST(SystemAudioCaptureLive, AStreamThatDiesIsToldAndReconnected) {
    TempHome home;
    SpeechFile speech;
    Heard heard;
    SystemAudioCapture capture;
    capture.onSamples = [&heard](std::span<const float> samples) { heard.add(samples); };
    std::vector<std::pair<QString, bool>> lost;
    capture.onStreamLost = [&lost](const QString &message, bool resumed) {
        lost.emplace_back(message, resumed);
    };
    SecondOutput second;
    ASSERT_FALSE(startAndWait(capture));
    ASSERT_EQ(capture.sourceName(), "spk2.monitor");

    second.unplug();
    ASSERT_TRUE(waitFor([&] { return !lost.empty(); }, 10000)) << "the owner was not told";
    EXPECT_TRUE(lost.front().second) << lost.front().first.toStdString();
    EXPECT_TRUE(lost.front().first.contains("reconnected")) << lost.front().first.toStdString();
    const QString output = pactl({"get-default-sink"});
    EXPECT_EQ(capture.sourceName(), output + ".monitor");

    heard.clear();
    Playback play(speech.path(), output);
    EXPECT_TRUE(waitFor([&] { return heard.peak() > 0.1f; }, 20000)) << "nothing heard after the reconnect";
    capture.stop();
    EXPECT_EQ(lost.size(), 1u);
}

// A stop before the stream records cancels the start silently; stopping twice, or before any
// start, changes nothing, and the capture starts again afterwards.
TEST(SystemAudioCaptureLive, StopCancelsAPendingStartAndIsHarmlessTwice) {
    SystemAudioCapture capture;
    capture.stop();
    int cancelledAnswers = 0;
    capture.start([&cancelledAnswers](std::optional<APIError>) { ++cancelledAnswers; });
    capture.stop();
    capture.stop();
    EXPECT_EQ(capture.sourceName(), "");

    // The second start is answered after the first would have been, had it not been cancelled.
    ASSERT_FALSE(startAndWait(capture));
    EXPECT_EQ(capture.sourceName(), "spk.monitor");
    EXPECT_EQ(cancelledAnswers, 0);
    capture.stop();
    capture.stop();
    EXPECT_EQ(capture.sourceName(), "");
    EXPECT_EQ(cancelledAnswers, 0);
}
