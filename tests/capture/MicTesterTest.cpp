#include "capture/MicTester.h"
#include "capture/MicCapture.h"
#include "capture/SystemAudioCapture.h"

#include "TempHome.h"

#include <cmath>
#include <gtest/gtest.h>
#include <vector>

using namespace pevrix;

TEST(MicTester, LevelMapsDecibelsOntoTheMeter) {
    auto sine = [](float amplitude) {
        std::vector<float> x(1024);
        for (size_t i = 0; i < x.size(); ++i)
            x[i] = amplitude * float(std::sin(2 * M_PI * 440 * double(i) / 16000));
        return x;
    };
    struct Case {
        std::vector<float> samples;
        double level;
    };
    const float rmsOf30dB = float(std::pow(10.0, -30.0 / 20) * std::sqrt(2.0)); // a sine at -30 dBFS RMS
    for (const auto &c : {Case{std::vector<float>(1024, 0.0f), 0.0}, Case{sine(1.0f), 1.0},
                          Case{std::vector<float>(1024, 0.001f), 0.0}, Case{sine(rmsOf30dB), 0.5},
                          Case{std::vector<float>(1024, 0.6f), 1.0}})
        EXPECT_NEAR(MicTester::levelOf(c.samples), c.level, 0.01);
}

TEST(MicTester, TheMeterRisesAtOnceAndFallsByAFifthPerBlock) {
    EXPECT_EQ(MicTester::nextLevel(0.2, 0.9), 0.9);
    double level = 1.0;
    for (int i = 0; i < 3; ++i)
        level = MicTester::nextLevel(level, 0);
    EXPECT_NEAR(level, 0.512, 1e-9);
}

// Without a sound server every capture fails with the "audio" error, and the tester says why.
class NoSoundServer : public pevrix::test::TempHomeTest {
protected:
    void SetUp() override {
        m_saved = qgetenv("PULSE_SERVER");
        qputenv("PULSE_SERVER", QByteArray("unix:" + home.root().toUtf8() + "/no-such-socket"));
    }
    void TearDown() override { qputenv("PULSE_SERVER", m_saved); }

private:
    QByteArray m_saved;
};

TEST_F(NoSoundServer, CapturesFailWithTheAudioErrorAndTheTesterSaysWhy) {
    MicCapture mic;
    const auto micError = mic.start();
    ASSERT_TRUE(micError);
    EXPECT_EQ(micError->code, "audio");
    EXPECT_TRUE(micError->message.startsWith("No microphone input available"))
        << micError->message.toStdString();

    SystemAudioCapture system;
    const auto systemError = system.start();
    ASSERT_TRUE(systemError);
    EXPECT_EQ(systemError->code, "audio");
    EXPECT_TRUE(systemError->message.startsWith("No sound server is running"))
        << systemError->message.toStdString();
    system.stop();

    MicTester tester;
    tester.start();
    EXPECT_FALSE(tester.running());
    EXPECT_EQ(tester.error(), "No sound server is running, so the microphone can't be tested.");
}
