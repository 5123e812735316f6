// How much faster than real time the segmenter decides a conversation: speech-like bursts with
// pauses, fed in the blocks the captures hand over.
#include "capture/SpeechSegmenter.h"

#include <benchmark/benchmark.h>
#include <cmath>
#include <vector>

using namespace pevrix;

namespace {

// 60 s at 16 kHz: 2.5 s of voiced tone, then 1 s of quiet noise below the threshold, repeated.
std::vector<float> conversation() {
    std::vector<float> x(60 * 16000);
    unsigned noise = 12345;
    for (size_t i = 0; i < x.size(); ++i) {
        const double t = double(i) / 16000;
        noise = noise * 1103515245u + 12345u;
        const float hiss = 0.002f * (float(noise >> 16 & 0x7fff) / 16384.0f - 1.0f);
        const bool talking = std::fmod(t, 3.5) < 2.5;
        x[i] = hiss + (talking ? float(0.2 * std::sin(2 * M_PI * 220 * t)) : 0.0f);
    }
    return x;
}

void SegmenterRealTimeFactor(benchmark::State &state) {
    const auto audio = conversation();
    const size_t block = size_t(state.range(0));
    SpeechSegmenter segmenter(
        [](const QByteArray &wav, const QDateTime &) { benchmark::DoNotOptimize(wav.size()); });
    for (auto _ : state) {
        for (size_t at = 0; at < audio.size(); at += block)
            segmenter.append(std::span(audio).subspan(at, std::min(block, audio.size() - at)));
    }
    // Seconds of audio per second of work: the real-time factor.
    state.counters["realtime_x"] = benchmark::Counter(
        double(audio.size()) / 16000 * double(state.iterations()), benchmark::Counter::kIsRate);
}

} // namespace

BENCHMARK(SegmenterRealTimeFactor)->Arg(1600)->Arg(1024)->Unit(benchmark::kMillisecond)->UseRealTime();

BENCHMARK_MAIN();
