// Writes that reach the disk: a preference change as the settings window makes it, on the GUI
// thread, and a long session saved as a stopped meeting is: its time on the GUI thread and until
// it is on disk.
#include "SavedHistory.h"
#include "TempHome.h"
#include "platform/Paths.h"
#include "platform/PreferencesStore.h"
#include "store/SessionStore.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <algorithm>
#include <benchmark/benchmark.h>
#include <optional>
#include <vector>

using namespace pevrix;

namespace {

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

void BM_PreferenceChange(benchmark::State &state) {
    test::TempHome home;
    PreferencesStore prefs(Paths::fromEnvironment().preferencesFile());
    prefs.setString(QStringLiteral("apiBase"), QStringLiteral("http://127.0.0.1:8080"));
    prefs.setNumber(QStringLiteral("overlayOpacity"), 0.9);
    std::vector<double> times;
    QElapsedTimer clock;
    bool on = false;
    for (auto _ : state) {
        on = !on;
        clock.start();
        prefs.setBool(QStringLiteral("saveChats"), on);
        const double ms = clock.nsecsElapsed() / 1e6;
        times.push_back(ms);
        state.SetIterationTime(ms / 1000);
    }
    prefs.waitForWrites();
    if (!prefs.saved()) state.SkipWithError("the preference was not saved");
    state.counters["median_ms"] = median(times);
}
BENCHMARK(BM_PreferenceChange)->UseManualTime()->Iterations(200)->Unit(benchmark::kMillisecond);

void BM_SaveLongSession(benchmark::State &state) {
    test::TempHome home;
    SessionStore store(Paths::fromEnvironment());
    QRandomGenerator rng(7);
    MeetingSession session;
    session.id = QUuid::createUuid();
    session.title = QStringLiteral("All hands");
    session.startedAt = QDateTime::currentDateTimeUtc();
    for (int l = 0; l < 5000; ++l)
        session.lines.append({QUuid::createUuid(), l % 2 ? "Them" : "You", bench::sentence(rng, 6, 22),
                              session.startedAt.addSecs(l * 3), std::nullopt});
    std::vector<double> times, gui;
    for (auto _ : state) {
        QElapsedTimer clock;
        clock.start();
        // A stopped meeting's save: the GUI thread hands it over, the store writes it durably.
        std::optional<bool> saved;
        store.saveInBackground(session, &store, [&saved](bool written) { saved = written; });
        gui.push_back(clock.nsecsElapsed() / 1e6);
        while (!saved)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        times.push_back(clock.nsecsElapsed() / 1e6);
        if (!*saved) state.SkipWithError("the session was not saved");
    }
    state.counters["median_ms"] = median(times);
    state.counters["gui_median_ms"] = median(gui);
}
BENCHMARK(BM_SaveLongSession)->Iterations(20)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv) {
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
