// The microphone meter on the test environment's fake microphone.
#include "capture/MicTester.h"
#include "store/AppSettings.h"

#include "AudioTestSupport.h"
#include "TempHome.h"

#include <QSignalSpy>

using namespace pevrix;
using namespace pevrix::test;

TEST(MicTesterLive, TheLevelRisesWhileSpeechPlaysAndStopResetsIt) {
    TempHome home;
    SpeechFile speech;
    MicTester tester;
    QSignalSpy levels(&tester, &MicTester::levelChanged);
    tester.start();
    ASSERT_TRUE(tester.running()) << tester.error().toStdString();
    EXPECT_TRUE(tester.error().isEmpty());
    // Digital silence reads 0.
    waitFor([] { return false; }, 300);
    EXPECT_EQ(tester.level(), 0.0);

    Playback play(speech.path(), "micfeed");
    ASSERT_TRUE(waitFor([&] { return tester.level() > 0.5; }, 20000)) << "level " << tester.level();

    // Starting again restarts on a fresh stream.
    tester.start();
    EXPECT_TRUE(tester.running());
    tester.stop();
    EXPECT_FALSE(tester.running());
    EXPECT_EQ(tester.level(), 0.0);
    waitFor([] { return false; }, 300);
    EXPECT_EQ(tester.level(), 0.0) << "a level arrived after stop";
}
