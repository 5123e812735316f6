/*
 * Checks the microphone meter's arithmetic on made-up samples: one function turns a block into a
 * level from 0 to 1, the other moves the shown level towards a new one.
 */
#include "capture/MicTester.h"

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
    // A sine's RMS is its peak over the square root of 2, so the peak is 0.0316 * 1.414, about
    // 0.0447.
    const float rmsOf30dB = float(std::pow(10.0, -30.0 / 20) * std::sqrt(2.0)); // a sine at -30 dBFS RMS
    // The scale clamps at both ends: a constant 0.001 is -60 dBFS and reads 0, a constant 0.6 is
    // about -4.4 dBFS and already reads 1.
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
    // 1.0 * 0.8 * 0.8 * 0.8 = 0.512.
    EXPECT_NEAR(level, 0.512, 1e-9);
}
