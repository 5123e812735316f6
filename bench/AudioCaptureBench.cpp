// CPU the two captures use together while a session listens to silence: the microphone and the
// system audio each feed their segmenter for 10 s. Needs the sound server of scripts/test-env.
#include "capture/MicCapture.h"
#include "capture/SpeechSegmenter.h"
#include "capture/SystemAudioCapture.h"
#include "platform/PreferencesStore.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QTemporaryDir>
#include <atomic>
#include <benchmark/benchmark.h>
#include <chrono>
#include <optional>
#include <sys/resource.h>
#include <thread>
#include <time.h>

using namespace pevrix;

namespace {

// User plus system time of the whole process, every thread included, so work the captures do off
// the main thread is counted too.
double processCpuSeconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    auto seconds = [](const timeval &tv) { return double(tv.tv_sec) + double(tv.tv_usec) / 1e6; };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

// Runs the event loop until the capture answers its start: "" when it records.
QString started(AudioCapture &capture) {
    // The outer optional tells whether the callback has run, the inner one whether it brought an
    // error: an empty inner value means the start succeeded.
    std::optional<std::optional<APIError>> answer;
    capture.start([&answer](std::optional<APIError> error) { answer = std::move(error); });
    const QDeadlineTimer deadline(15000);
    while (!answer && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    if (!answer) return QStringLiteral("no answer from the sound server");
    return *answer ? (*answer)->message : QString();
}

// The monotonic clock ignores changes of the system time; only differences between two readings
// mean anything.
double wallSeconds() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) / 1e9;
}

void BothCapturesOnSilence(benchmark::State &state) {
    // Both captures add to this count while the loop resets it, so it is atomic and the callbacks
    // may run on any thread.
    std::atomic<size_t> samples{0};
    // Finished clips are dropped, which leaves only the cost of segmenting.
    auto noClip = [](const QByteArray &, const QDateTime &) {};
    SpeechSegmenter you(noClip), them(noClip);
    QTemporaryDir home;
    PreferencesStore prefs(home.filePath("preferences.json"));
    MicCapture mic(prefs);
    mic.onSamples = [&](std::span<const float> s) {
        samples += s.size();
        you.append(s);
    };
    SystemAudioCapture system;
    system.onSamples = [&](std::span<const float> s) {
        samples += s.size();
        them.append(s);
    };
    if (const QString error = started(mic); !error.isEmpty())
        return state.SkipWithError(error.toUtf8().constData());
    if (const QString error = started(system); !error.isEmpty())
        return state.SkipWithError(error.toUtf8().constData());

    double cpu = 0, wall = 0;
    for (auto _ : state) {
        // Drops what arrived during start-up or an earlier pass.
        samples = 0;
        const double cpu0 = processCpuSeconds(), wall0 = wallSeconds();
        // The main thread sleeps and runs no events, so it adds next to nothing to the CPU time
        // measured.
        std::this_thread::sleep_for(std::chrono::seconds(10));
        cpu += processCpuSeconds() - cpu0;
        wall += wallSeconds() - wall0;
    }
    mic.stop();
    system.stop();
    // For example, 0.25 s of CPU over 10 s gives 2.5; threads on several cores can push it past
    // 100.
    state.counters["cpu_percent_of_one_core"] = 100 * cpu / wall;
    state.counters["samples_per_s"] = double(samples) / wall;
}

} // namespace

// One pass only: samples restarts with each pass while wall adds up, so the rate holds for a
// single one.
BENCHMARK(BothCapturesOnSilence)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

int main(int argc, char **argv) {
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
