// The microphone meter on the test environment's fake microphone.
#include "capture/MicTester.h"
#include "platform/Paths.h"
#include "platform/PreferencesStore.h"

#include "AudioTestSupport.h"
#include "TempHome.h"

using namespace pevrix;
using namespace pevrix::test;

TEST(MicTesterLive, TheLevelRisesWhileSpeechPlaysAndStopResetsIt) {
    TempHome home;
    PreferencesStore prefs(Paths::fromEnvironment().preferencesFile());
    SpeechFile speech;
    MicTester tester(prefs);
    tester.start();
    EXPECT_FALSE(tester.running()) << "running before the server answered";
    // Waiting for either outcome ends the wait early when the start fails, and the next assertion
    // can then show the error text.
    ASSERT_TRUE(waitFor([&] { return tester.running() || !tester.error().isEmpty(); }, 15000));
    ASSERT_TRUE(tester.running()) << tester.error().toStdString();
    EXPECT_TRUE(tester.error().isEmpty());
    // Digital silence reads 0.
    waitFor([] { return false; }, 300);
    // The condition above never holds, so that wait only gives blocks of silence time to arrive
    // before the level is read.
    EXPECT_EQ(tester.level(), 0.0);

    Playback play(speech.path(), "micfeed");
    ASSERT_TRUE(waitFor([&] { return tester.level() > 0.5; }, 20000)) << "level " << tester.level();

    // Starting again restarts on a fresh stream.
    tester.start();
    // A restart drops the running flag and the level at once, even with speech still playing.
    EXPECT_FALSE(tester.running());
    EXPECT_EQ(tester.level(), 0.0);
    EXPECT_TRUE(waitFor([&] { return tester.running(); }, 15000)) << tester.error().toStdString();
    tester.stop();
    EXPECT_FALSE(tester.running());
    EXPECT_EQ(tester.level(), 0.0);
    // Speech may still be playing, so a block delivered after the stop would lift the level from
    // 0.
    waitFor([] { return false; }, 300);
    EXPECT_EQ(tester.level(), 0.0) << "a level arrived after stop";
}
