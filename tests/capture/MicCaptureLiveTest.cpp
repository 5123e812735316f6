// The microphone through the test environment's sound server: what is played into "micfeed" is
// heard on the source "fakemic", the default source.
#include "capture/AudioDevices.h"
#include "capture/MicCapture.h"
#include "store/AppSettings.h"
#include "platform/PreferencesStore.h"

#include "AudioTestSupport.h"
#include "TempHome.h"

using namespace pevrix;
using namespace pevrix::test;

TEST(MicCaptureLive, SpeechPlayedIntoTheMicrophoneIsHeard) {
    TempHome home;
    AppSettings(PreferencesStore::standard()).setMicDeviceUID("fakemic");
    SpeechFile speech;
    Heard heard;
    MicCapture mic;
    mic.onSamples = [&heard](std::span<const float> samples) { heard.add(samples); };
    const auto error = mic.start();
    ASSERT_FALSE(error) << error->message.toStdString();
    EXPECT_EQ(mic.sourceName(), "fakemic");
    ASSERT_TRUE(waitFor([&] { return heard.count() >= 16000; }, 10000)) << "the microphone delivers nothing";
    EXPECT_LT(heard.peak(), 0.01f) << "the microphone should be silent before the speech";

    Playback play(speech.path(), "micfeed");
    EXPECT_TRUE(waitFor([&] { return heard.peak() > 0.1f; }, 20000)) << "peak " << heard.peak();
    mic.stop();
}

TEST(MicCaptureLive, AnUnknownDeviceFallsBackToTheDefaultSource) {
    TempHome home;
    for (const QString uid : {"no-such-microphone", "", "spk.monitor"}) {
        AppSettings(PreferencesStore::standard()).setMicDeviceUID(uid);
        MicCapture mic;
        ASSERT_FALSE(mic.start()) << uid.toStdString();
        EXPECT_EQ(mic.sourceName(), "fakemic") << uid.toStdString();
    }
}

TEST(AudioDevicesLive, ListsInputsButNoMonitors) {
    const auto inputs = AudioDevices::inputs();
    const auto fake = std::find_if(inputs.begin(), inputs.end(), [](auto &d) { return d.uid == "fakemic"; });
    ASSERT_NE(fake, inputs.end());
    EXPECT_EQ(fake->name, "Fake-microphone");
    for (const auto &d : inputs)
        EXPECT_FALSE(d.uid.endsWith(".monitor")) << d.uid.toStdString();

    const auto chosen = AudioDevices::defaultInput();
    ASSERT_TRUE(chosen);
    EXPECT_EQ(*chosen, *fake);
    EXPECT_EQ(AudioDevices::select("fakemic"), "fakemic");
    EXPECT_EQ(AudioDevices::select("FAKEMIC"), "");
    EXPECT_EQ(AudioDevices::select("spk.monitor"), "");
}
