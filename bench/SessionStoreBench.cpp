// Loading and searching a large history: 2,000 saved sessions of about 200 transcript lines.
#include "SavedHistory.h"
#include "TempHome.h"
#include "platform/Paths.h"
#include "store/SessionStore.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QThread>
#include <QThreadPool>
#include <benchmark/benchmark.h>
#include <memory>

using namespace pevrix;
using namespace pevrix::bench;

namespace {

// Times reloading and searching a session store over one saved history that the benchmarks share.
// The history is built on the first call and kept until the process exits, so its cost falls
// outside the timed loops. Each benchmark calls this before it makes its store from the
// environment's paths.
SavedHistory &history() {
    static SavedHistory h;
    return h;
}

// Argument: worker threads for loading (0: the pool's default, one per core).
void BM_Reload(benchmark::State &state) {
    history();
    const int defaultThreads = QThread::idealThreadCount();
    // The pool is shared by the whole process, so the limit is set before the loop and put back at
    // the end; otherwise a run with 1 thread would also limit the benchmarks after it.
    QThreadPool::globalInstance()->setMaxThreadCount(state.range(0) > 0 ? int(state.range(0))
                                                                        : defaultThreads);
    SessionStore store(Paths::fromEnvironment());
    for (auto _ : state) {
        store.reload();
        benchmark::DoNotOptimize(store.sessions().size());
    }
    state.counters["sessions"] = double(store.sessions().size());
    qint64 bytes = 0;
    // Counts only files directly in the store's folder, in units of 1,000,000 bytes.
    for (const QFileInfo &f : QDir(store.dir()).entryInfoList(QDir::Files))
        bytes += f.size();
    state.counters["MB_on_disk"] = double(bytes) / 1e6;
    QThreadPool::globalInstance()->setMaxThreadCount(defaultThreads);
}

void BM_Search(benchmark::State &state, const QString &query) {
    history();
    SessionStore store(Paths::fromEnvironment());
    qsizetype found = 0;
    for (auto _ : state) {
        // Each pass overwrites the count, so the counter shows one search's matches, not their
        // sum.
        found = store.search(query).size();
        benchmark::DoNotOptimize(found);
    }
    state.counters["found"] = double(found);
}

} // namespace

// Work runs on pool threads, so CPU time is taken for the whole process and wall time is reported.
// Each argument gets 5 repetitions of 3 reloads, 15 in all.
BENCHMARK(BM_Reload)
    ->Arg(0)
    ->Arg(1)
    ->MeasureProcessCPUTime()
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3)
    ->Repetitions(5);
BENCHMARK_CAPTURE(BM_Search, transcript_only, kTranscriptOnly)->Unit(benchmark::kMillisecond)->Repetitions(5);
BENCHMARK_CAPTURE(BM_Search, no_match, QStringLiteral("  Nowhere To Be Found "))
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(5);
BENCHMARK_CAPTURE(BM_Search, common_word, QStringLiteral("budget"))
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(5);

int main(int argc, char **argv) {
    QCoreApplication app(argc, argv);
    // Takes the benchmark library's own flags out of argv before the run.
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
