#pragma once

#include <QApplication>
#include <benchmark/benchmark.h>

namespace pevrix::bench {

// The main of a benchmark that needs widgets and the event loop: an offscreen application, then
// the program's shared state built once for all its benchmarks, reachable through `global`.
template <typename Setup> int runWithSetup(int argc, char **argv, Setup *&global) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QApplication::setApplicationName("Pevrix");
    benchmark::Initialize(&argc, argv);
    {
        Setup s;
        global = &s;
        benchmark::RunSpecifiedBenchmarks();
        global = nullptr;
    }
    benchmark::Shutdown();
    return 0;
}

} // namespace pevrix::bench
