// The history screen over a large history (2,000 sessions of 200 lines), on the GUI thread:
//   Rows: the rows for a newly typed search (each iteration types a new text), for a word many
//   sessions hold and for one found nowhere; ArrowPress: an arrow key with the same search.
//   OpenHistory: openHistory() back to the event loop (the folder is read beside it), and how
//   long the fresh list takes to arrive.
//   AskRowToRequest: Return on the ask row until the fake service has read the whole chat
//   request with its 60,000-character knowledge block.
//   Markdown: the Markdown of a session of 10,000 lines.
#include "FakeClock.h"
#include "GuiBenchMain.h"
#include "NoScreen.h"
#include "SavedHistory.h"
#include "ServiceHost.h"
#include "WaitFor.h"
#include "assistant/AssistantModel.h"
#include "assistant/ScreenSource.h"
#include "platform/PreferencesStore.h"
#include "service/PevrixAPI.h"
#include "store/AppSettings.h"
#include "store/ModeStore.h"

#include <QApplication>
#include <QEventLoop>
#include <algorithm>
#include <atomic>
#include <benchmark/benchmark.h>
#include <chrono>
#include <ctime>
#include <vector>

using namespace pevrix;
using namespace pevrix::bench;
using Clock = std::chrono::steady_clock;

namespace {

class ChatSink : public ServiceHost {
public:
    ChatSink() {
        onServiceThread([this] {
            service().route("POST", "/api/v1/ai/chat", test::FakeService::Reply::noAnswer());
            service().onRequest = [this](const test::FakeService::Request &) {
                read.store(true);
                if (onRead) onRead();
            };
        });
    }
    std::atomic<bool> read{false};
    std::function<void()> onRead;
};

struct Setup {
    SavedHistory history; // the temporary home with the sessions folder
    ChatSink host;
    Paths paths = Paths::fromEnvironment();
    PreferencesStore prefs{paths.preferencesFile()};
    PevrixAPI api{prefs};
    SessionStore sessions{paths};
    ModeStore modes{paths, prefs};
    test::FakeClock clock{QDateTime::currentDateTimeUtc()};
    bench::NoScreen screen;
    AssistantModel model{{prefs, sessions, modes, clock, screen, api}};

    Setup() {
        prefs.setString(QStringLiteral("apiBase"), host.service().base().toString());
        api.setToken(QStringLiteral("bench-token"));
        AppSettings(prefs).setSaveChats(false);
    }
};

Setup *setup = nullptr;

double median(std::vector<double> values) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

double threadMillis() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
}

double millisSince(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// Each iteration types a text the rows were never made for: the case differs, the sessions
// found are the same.
void Rows(benchmark::State &state, const QString &word) {
    AssistantModel &m = setup->model;
    std::vector<double> times;
    qsizetype found = 0;
    int n = 0;
    for (auto _ : state) {
        const QString typed = (n++ % 2) ? word.toUpper() : word.toLower();
        const Clock::time_point start = Clock::now();
        found = m.historyRows(typed).sessions.size();
        times.push_back(millisSince(start));
        benchmark::DoNotOptimize(found);
    }
    state.counters["median_ms"] = median(times);
    state.counters["sessions_found"] = double(found);
}

void ArrowPress(benchmark::State &state) {
    AssistantModel &m = setup->model;
    m.setScreen(OverlayScreen::history());
    m.setQuestion(QStringLiteral("budget"));
    m.historyRows(m.question());
    std::vector<double> times;
    int n = 0;
    for (auto _ : state) {
        const Clock::time_point start = Clock::now();
        m.moveHistorySelection((n++ % 2) ? -1 : 1);
        times.push_back(millisSince(start) * 1000);
    }
    state.counters["median_us"] = median(times);
}

void OpenHistory(benchmark::State &state) {
    AssistantModel &m = setup->model;
    std::vector<double> returned, arrived;
    for (auto _ : state) {
        state.PauseTiming();
        m.setScreen(OverlayScreen::chat());
        m.setQuestion(QStringLiteral("left from before"));
        state.ResumeTiming();
        const Clock::time_point start = Clock::now();
        m.openHistory();
        returned.push_back(millisSince(start));
        state.PauseTiming();
        test::waitFor([] { return !setup->sessions.isReloading(); }, 60000);
        arrived.push_back(millisSince(start));
        state.ResumeTiming();
    }
    state.counters["median_ms"] = median(returned);
    state.counters["fresh_list_ms"] = median(arrived);
}

void AskRowToRequest(benchmark::State &state) {
    AssistantModel &m = setup->model;
    const QString query = QStringLiteral("What did we decide about the budget?");
    std::vector<double> times, cpu;
    for (auto _ : state) {
        state.PauseTiming();
        m.setScreen(OverlayScreen::history());
        m.setQuestion(query);
        m.setHistorySelection(0);
        m.historyRows(query); // made while the text was typed
        setup->host.read.store(false);
        QEventLoop loop;
        setup->host.onRead = [&loop] {
            QMetaObject::invokeMethod(&loop, &QEventLoop::quit, Qt::QueuedConnection);
        };
        state.ResumeTiming();
        const Clock::time_point start = Clock::now();
        const double cpuStart = threadMillis();
        m.ask(m.question());
        if (!setup->host.read.load()) loop.exec();
        times.push_back(millisSince(start));
        cpu.push_back(threadMillis() - cpuStart);
        state.PauseTiming();
        setup->host.onRead = {};
        m.stopAnswer();
        test::waitFor([] { return false; }, 20);
        state.ResumeTiming();
    }
    state.counters["median_ms"] = median(times);
    state.counters["gui_cpu_ms"] = median(cpu);
    state.counters["block_chars"] = double(setup->sessions.knowledgeBlock(60000).size());
}

void KnowledgeBlock(benchmark::State &state) {
    std::vector<double> times;
    for (auto _ : state) {
        const Clock::time_point start = Clock::now();
        benchmark::DoNotOptimize(setup->sessions.knowledgeBlock(60000).size());
        times.push_back(millisSince(start));
    }
    state.counters["median_ms"] = median(times);
}

void Markdown(benchmark::State &state) {
    MeetingSession s = setup->sessions.sessions().first();
    s.lines.clear();
    const QDateTime start = s.startedAt;
    for (int i = 0; i < 10000; ++i)
        s.lines.append({QUuid::createUuid(), i % 2 ? "Them" : "You",
                        QStringLiteral("Line %1 of the conversation, with a few more words in it.").arg(i),
                        start.addSecs(i * 3), std::nullopt});
    std::vector<double> times;
    qsizetype size = 0;
    for (auto _ : state) {
        const Clock::time_point begin = Clock::now();
        size = AssistantModel::markdown(s).size();
        times.push_back(millisSince(begin));
        benchmark::DoNotOptimize(size);
    }
    state.counters["median_ms"] = median(times);
    state.counters["chars"] = double(size);
}

} // namespace

BENCHMARK_CAPTURE(Rows, typed_word, QStringLiteral("budget"))->Unit(benchmark::kMillisecond)->Iterations(40);
BENCHMARK_CAPTURE(Rows, found_nowhere, QStringLiteral("nowhere to be found"))
    ->Unit(benchmark::kMillisecond)
    ->Iterations(40);
BENCHMARK(ArrowPress)->Unit(benchmark::kMicrosecond)->Iterations(2000);
BENCHMARK(OpenHistory)->Unit(benchmark::kMillisecond)->Iterations(20);
BENCHMARK(AskRowToRequest)->Unit(benchmark::kMillisecond)->Iterations(30);
BENCHMARK(KnowledgeBlock)->Unit(benchmark::kMillisecond)->Iterations(30);
BENCHMARK(Markdown)->Unit(benchmark::kMillisecond)->Iterations(20);

int main(int argc, char **argv) {
    return bench::runWithSetup(argc, argv, setup);
}
