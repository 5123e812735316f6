// The microphone through the test environment's sound server: what is played into "micfeed" is
// heard on the source "fakemic", the default source.
#include "capture/AudioDevices.h"
#include "capture/MicCapture.h"
#include "capture/MicTester.h"
#include "platform/Paths.h"
#include "platform/PreferencesStore.h"
#include "store/AppSettings.h"

#include "AudioTestSupport.h"
#include "TempHome.h"

using namespace pevrix;
using namespace pevrix::test;

namespace {

// A temporary home with the program's preferences file in it.
class MicLive : public TempHomeTest {
protected:
    PreferencesStore prefs{Paths::fromEnvironment().preferencesFile()};
};

// The server's default source set to `source` for the object's life.
class DefaultSource {
public:
    explicit DefaultSource(const QString &source) { pactl({"set-default-source", source}); }
    ~DefaultSource() { pactl({"set-default-source", "fakemic"}); }
};

} // namespace

TEST_F(MicLive, SpeechPlayedIntoTheMicrophoneIsHeard) {
    AppSettings(prefs).setMicDeviceUID("fakemic");
    SpeechFile speech;
    Heard heard;
    MicCapture mic(prefs);
    mic.onSamples = [&heard](std::span<const float> samples) { heard.add(samples); };
    const auto error = startAndWait(mic);
    ASSERT_FALSE(error) << error->message.toStdString();
    EXPECT_EQ(mic.sourceName(), "fakemic");
    ASSERT_TRUE(waitFor([&] { return heard.count() >= 16000; }, 10000)) << "the microphone delivers nothing";
    EXPECT_LT(heard.peak(), 0.01f) << "the microphone should be silent before the speech";

    Playback play(speech.path(), "micfeed");
    EXPECT_TRUE(waitFor([&] { return heard.peak() > 0.1f; }, 20000)) << "peak " << heard.peak();
    mic.stop();
    EXPECT_EQ(mic.sourceName(), "");
}

// A stored device that is no input (unknown, empty, a monitor) and a default source that is a
// monitor all end on the one real input.
TEST_F(MicLive, AnythingButAnInputFallsBackToTheDefaultInput) {
    struct Case {
        QString uid;
        QString defaultSource;
    };
    for (const auto &c :
         {Case{"no-such-microphone", "fakemic"}, Case{"", "fakemic"}, Case{"spk.monitor", "fakemic"},
          Case{"", "spk.monitor"}, Case{"micfeed.monitor", "micfeed.monitor"}}) {
        SCOPED_TRACE(c.uid.toStdString() + " / " + c.defaultSource.toStdString());
        DefaultSource defaultSource(c.defaultSource);
        AppSettings(prefs).setMicDeviceUID(c.uid);
        MicCapture mic(prefs);
        const auto error = startAndWait(mic);
        ASSERT_FALSE(error) << error->message.toStdString();
        EXPECT_EQ(mic.sourceName(), "fakemic");
    }
}

TEST(AudioDevicesLive, ListsInputsButNoMonitors) {
    const auto inputs = AudioDevices::inputs();
    const auto fake = std::find_if(inputs.begin(), inputs.end(), [](auto &d) { return d.uid == "fakemic"; });
    ASSERT_NE(fake, inputs.end());
    EXPECT_EQ(fake->name, "Fake-microphone");
    for (const auto &d : inputs)
        EXPECT_FALSE(d.uid.endsWith(".monitor")) << d.uid.toStdString();

    for (const QString defaultSource : {"fakemic", "spk.monitor"}) {
        DefaultSource set(defaultSource);
        const auto chosen = AudioDevices::defaultInput();
        ASSERT_TRUE(chosen) << defaultSource.toStdString();
        EXPECT_EQ(*chosen, *fake) << defaultSource.toStdString();
    }
    EXPECT_EQ(AudioDevices::select("fakemic"), "fakemic");
    EXPECT_EQ(AudioDevices::select("FAKEMIC"), "");
    EXPECT_EQ(AudioDevices::select("spk.monitor"), "");
}

// With the microphone gone only the monitors of the null sinks are left, and the server makes one
// of them its default source: that is still no microphone.
TEST_F(MicLive, WithOnlyMonitorsThereIsNoMicrophone) {
    MicrophoneUnplugged unplugged;
    ASSERT_TRUE(pactl({"get-default-source"}).endsWith(".monitor"))
        << "the premise: a monitor is the default";
    EXPECT_TRUE(AudioDevices::inputs().isEmpty());
    EXPECT_FALSE(AudioDevices::defaultInput());

    for (const QString uid : {"", "spk.monitor"}) {
        AppSettings(prefs).setMicDeviceUID(uid);
        Heard heard;
        MicCapture mic(prefs);
        mic.onSamples = [&heard](std::span<const float> samples) { heard.add(samples); };
        const auto error = startAndWait(mic);
        ASSERT_TRUE(error) << "recording " << mic.sourceName().toStdString();
        EXPECT_EQ(error->code, "audio");
        EXPECT_EQ(error->message, "No microphone input available.");
        EXPECT_EQ(mic.sourceName(), "");
        EXPECT_EQ(heard.count(), 0u);

        MicTester tester(prefs);
        tester.start();
        ASSERT_TRUE(waitFor([&] { return !tester.error().isEmpty(); }, 15000));
        EXPECT_FALSE(tester.running());
        EXPECT_EQ(tester.error(), "This microphone isn't sending any audio.");
    }
}

// The stream is never moved to the server's fallback: unplugging the microphone ends it, the
// owner is told, and the one reconnect finds another input only when there is one.
TEST_F(MicLive, UnpluggingTheMicrophoneIsALostStream) {
    for (const bool another : {false, true}) {
        SCOPED_TRACE(another ? "with another input" : "with only monitors");
        std::optional<LoadedModule> otherInput;
        if (another)
            otherInput.emplace(QStringList{"module-remap-source", "source_name=othermic",
                                           "master=spk.monitor",
                                           "source_properties=device.description=Other-microphone"});
        Heard heard;
        std::vector<std::pair<QString, bool>> lost;
        MicCapture mic(prefs);
        mic.onSamples = [&heard](std::span<const float> samples) { heard.add(samples); };
        mic.onStreamLost = [&lost](const QString &message, bool resumed) {
            lost.emplace_back(message, resumed);
        };
        const auto error = startAndWait(mic);
        ASSERT_FALSE(error) << error->message.toStdString();
        ASSERT_EQ(mic.sourceName(), "fakemic");
        ASSERT_TRUE(waitFor([&] { return heard.count() > 0; }, 10000));

        testing::internal::CaptureStderr();
        MicrophoneUnplugged unplugged;
        const bool told = waitFor([&] { return !lost.empty(); }, 15000);
        const QString logged = QString::fromStdString(testing::internal::GetCapturedStderr());
        ASSERT_TRUE(told) << "the owner was not told";
        ASSERT_EQ(lost.size(), 1u);
        const auto &[message, resumed] = lost.front();
        EXPECT_EQ(resumed, another) << message.toStdString();
        // What clients record now, seen from the server: the other input, or nothing at all.
        QStringList streams = pactl({"list", "short", "source-outputs"}).split('\n');
        streams.removeIf([](const QString &line) { return !line.contains("protocol-native"); });
        const QString recording = streams.join('\n');
        // The user reads the program's words; the sound server's reason goes to the log.
        EXPECT_TRUE(logged.contains("Pevrix: microphone stream stopped: the stream stopped: "))
            << logged.toStdString();
        if (another) {
            EXPECT_EQ(message, "The microphone was interrupted and has reconnected.");
            EXPECT_EQ(mic.sourceName(), "othermic");
            EXPECT_EQ(streams.size(), 1) << recording.toStdString();
        } else {
            EXPECT_EQ(message, "The microphone was disconnected.");
            EXPECT_TRUE(logged.contains("(reconnecting failed: no input device is available)"))
                << logged.toStdString();
            EXPECT_EQ(mic.sourceName(), "");
            EXPECT_EQ(recording, "") << "a stream records on";
        }
        mic.stop();
    }
}
