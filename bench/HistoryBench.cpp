// The history screen over a large history (2,000 sessions of 200 lines), on the GUI thread:
//   Rows: the rows for a newly typed search (each iteration types a new text), for a word many
//   sessions hold and for one found nowhere; ArrowPress: an arrow key with the same search.
//   OpenHistory: openHistory() back to the event loop (the folder is read beside it), and how
//   long the fresh list takes to arrive.
//   AskRowToRequest: Return on the ask row until the fake service has read the whole chat
//   request with its 60,000-character knowledge block.
//   Markdown: the Markdown of a session of 10,000 lines.
//   ViewOpenHistory: the overlay view, from openHistory() to the first painted frame of the list
//   (and to the frame of the fresh list read from disk).
//   ViewTypeCharacter: one character typed into the history search, completing a word found only
//   in transcripts, to the repainted list.
#include "FakeClock.h"
#include "GuiBenchMain.h"
#include "NoScreen.h"
#include "OverlayDesktop.h"
#include "SavedHistory.h"
#include "ServiceHost.h"
#include "WaitFor.h"
#include "assistant/AssistantModel.h"
#include "assistant/ScreenSource.h"
#include "capture/CalendarService.h"
#include "overlay/HistoryList.h"
#include "overlay/OverlayLayout.h"
#include "overlay/OverlayView.h"
#include "platform/CalendarFiles.h"
#include "platform/Notifier.h"
#include "platform/PreferencesStore.h"
#include "platform/UrlOpener.h"
#include "service/PevrixAPI.h"
#include "store/AppSettings.h"
#include "store/ModeStore.h"

#include <QApplication>
#include <QEventLoop>
#include <QKeyEvent>
#include <QLineEdit>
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
    CalendarFiles files{paths};
    Notifier notifier{clock};
    CalendarService calendar{files, notifier, clock, UrlOpener::system(), prefs};
    AssistantModel model{{prefs, sessions, modes, clock, screen, api, &calendar}};
    OverlayLayout layout;
    test::OverlayDesktop desktop{prefs};
    std::unique_ptr<OverlayView> view;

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

// The overlay as the panel hosts it, made once; counts the paints of the history list.
class PaintCounter : public QObject {
public:
    int paints = 0;

protected:
    bool eventFilter(QObject *, QEvent *event) override {
        if (event->type() == QEvent::Paint) ++paints;
        return false;
    }
};
PaintCounter *paintCounter = nullptr;

OverlayView &overlay() {
    if (!setup->view) {
        setup->view = std::make_unique<OverlayView>(
            setup->model, setup->layout, setup->sessions, setup->calendar, setup->desktop.pieces(),
            [](qreal h) {
                QMetaObject::invokeMethod(
                    setup->view.get(), [h] { setup->view->resize(OverlayView::width, int(std::ceil(h))); },
                    Qt::QueuedConnection);
            });
        paintCounter = new PaintCounter;
        paintCounter->setParent(setup->view.get());
        setup->view->history()->installEventFilter(paintCounter);
        setup->view->resize(OverlayView::width, 94);
        setup->view->show();
    }
    return *setup->view;
}

// Runs the event loop until the list has painted `after` times in all.
void untilPainted(int after) {
    while (paintCounter->paints < after) {
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
    }
}

void settleView() {
    for (int i = 0; i < 4; ++i) {
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
    }
}

void ViewOpenHistory(benchmark::State &state) {
    AssistantModel &m = setup->model;
    overlay();
    std::vector<double> first, fresh;
    for (auto _ : state) {
        state.PauseTiming();
        m.setScreen(OverlayScreen::chat());
        m.setQuestion(QString());
        test::waitFor([] { return !setup->sessions.isReloading(); }, 60000);
        settleView();
        const int painted = paintCounter->paints;
        state.ResumeTiming();
        const Clock::time_point start = Clock::now();
        m.openHistory();
        untilPainted(painted + 1);
        first.push_back(millisSince(start));
        state.PauseTiming();
        const int before = paintCounter->paints;
        test::waitFor([] { return !setup->sessions.isReloading(); }, 60000);
        untilPainted(before + 1);
        fresh.push_back(millisSince(start));
        state.ResumeTiming();
    }
    state.counters["median_ms"] = median(first);
    state.counters["fresh_list_ms"] = median(fresh);
    state.counters["rows"] = double(setup->view->history()->rows().size());
}

void ViewTypeCharacter(benchmark::State &state) {
    AssistantModel &m = setup->model;
    OverlayView &v = overlay();
    m.openHistory();
    test::waitFor([] { return !setup->sessions.isReloading(); }, 60000);
    settleView();
    const QString word = kTranscriptOnly;
    std::vector<double> times;
    int n = 0;
    qsizetype rows = 0;
    for (auto _ : state) {
        state.PauseTiming();
        // A text the rows were never made for: the case alternates.
        const QString typed = (n++ % 2) ? word.toUpper() : word.toLower();
        m.setQuestion(typed.chopped(1));
        m.setHistorySelection(0);
        settleView();
        const int painted = paintCounter->paints;
        QKeyEvent press(QEvent::KeyPress, Qt::Key_E, Qt::NoModifier, typed.right(1));
        QKeyEvent release(QEvent::KeyRelease, Qt::Key_E, Qt::NoModifier, typed.right(1));
        state.ResumeTiming();
        const Clock::time_point start = Clock::now();
        QCoreApplication::sendEvent(v.searchField(), &press);
        QCoreApplication::sendEvent(v.searchField(), &release);
        untilPainted(painted + 1);
        times.push_back(millisSince(start));
        rows = v.history()->rows().size();
        if (m.question() != typed) state.SkipWithError("the key did not reach the search");
    }
    state.counters["median_ms"] = median(times);
    state.counters["rows"] = double(rows);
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
// Last: the view, once made, renders every later change of the model.
BENCHMARK(ViewOpenHistory)->Unit(benchmark::kMillisecond)->Iterations(20);
BENCHMARK(ViewTypeCharacter)->Unit(benchmark::kMillisecond)->Iterations(40);

int main(int argc, char **argv) {
    return bench::runWithSetup(argc, argv, setup);
}
