// CPU the two captures use together while a session listens to silence: the microphone and the
// system audio each feed their segmenter for 10 s. Needs the sound server of scripts/test-env.
#include "capture/MicCapture.h"
#include "capture/SpeechSegmenter.h"
#include "capture/SystemAudioCapture.h"

#include <QCoreApplication>
#include <atomic>
#include <benchmark/benchmark.h>
#include <chrono>
#include <sys/resource.h>
#include <thread>
#include <time.h>

using namespace pevrix;

namespace {

double processCpuSeconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    auto seconds = [](const timeval &tv) { return double(tv.tv_sec) + double(tv.tv_usec) / 1e6; };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

double wallSeconds() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) / 1e9;
}

void BothCapturesOnSilence(benchmark::State &state) {
    std::atomic<size_t> samples{0};
    auto noClip = [](const QByteArray &, const QDateTime &) {};
    SpeechSegmenter you(noClip), them(noClip);
    MicCapture mic;
    mic.onSamples = [&](std::span<const float> s) {
        samples += s.size();
        you.append(s);
    };
    SystemAudioCapture system;
    system.onSamples = [&](std::span<const float> s) {
        samples += s.size();
        them.append(s);
    };
    if (auto error = mic.start()) return state.SkipWithError(error->message.toUtf8().constData());
    if (auto error = system.start()) return state.SkipWithError(error->message.toUtf8().constData());

    double cpu = 0, wall = 0;
    for (auto _ : state) {
        samples = 0;
        const double cpu0 = processCpuSeconds(), wall0 = wallSeconds();
        std::this_thread::sleep_for(std::chrono::seconds(10));
        cpu += processCpuSeconds() - cpu0;
        wall += wallSeconds() - wall0;
    }
    mic.stop();
    system.stop();
    state.counters["cpu_percent_of_one_core"] = 100 * cpu / wall;
    state.counters["samples_per_s"] = double(samples) / wall;
}

} // namespace

BENCHMARK(BothCapturesOnSilence)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

int main(int argc, char **argv) {
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
